#pragma once

/** Prints the sample loader's load time next to `flac -d`, its peak and remaining memory, and
    the render cost of a pedalled passage with the demo set. Run it first in a fresh process with
    JUCE initialised (and no threads of its own yet: it forks): its memory figures are taken from
    the process's resident size. Returns false when its sample sets could not be written; else
    `passageRealTime` holds the passage's real-time factor (best of its runs). */
bool runLoadBenchmark (double& passageRealTime);
