// Writes the demo sample set into a folder and prints the path of its description.
#include "samplesets/DemoSampleSet.h"

#include <exception>
#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: tolvani_make_demo_set <folder>\n";
        return 2;
    }

    try
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
        const auto written = tolvani::fixtures::writeDemoSampleSet (folder);
        std::cout << written.description.getFullPathName() << std::endl;
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "tolvani_make_demo_set: " << e.what() << "\n";
        return 1;
    }
}
