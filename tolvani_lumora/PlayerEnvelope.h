#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

/** A linear attack-decay-sustain-release envelope with the framework's ADSR arithmetic (the same
    values sample for sample), that can also work out a run of samples at once: each stage is a
    constant or a straight line, so a run is a fill or one running sum without a call per sample. */
class PlayerEnvelope
{
public:
    using Parameters = juce::ADSR::Parameters;

    void setParameters (const Parameters& newParameters) noexcept
    {
        parameters = newParameters;
        recalculateRates();
    }

    const Parameters& getParameters() const noexcept    { return parameters; }
    bool isActive() const noexcept                      { return state != State::idle; }
    void setSampleRate (double newSampleRate) noexcept  { sampleRate = newSampleRate; }

    void reset() noexcept
    {
        envelopeVal = 0.0f;
        state = State::idle;
    }

    void noteOn() noexcept
    {
        if (attackRate > 0.0f)
        {
            state = State::attack;
        }
        else if (decayRate > 0.0f)
        {
            envelopeVal = 1.0f;
            state = State::decay;
        }
        else
        {
            envelopeVal = parameters.sustain;
            state = State::sustain;
        }
    }

    void noteOff() noexcept
    {
        if (state == State::idle)
            return;

        if (parameters.release > 0.0f)
        {
            releaseRate = (float) (envelopeVal / (parameters.release * sampleRate));
            state = State::release;
        }
        else
        {
            reset();
        }
    }

    float getNextSample() noexcept
    {
        switch (state)
        {
            case State::idle:
                return 0.0f;

            case State::attack:
                envelopeVal += attackRate;
                if (envelopeVal >= 1.0f)
                {
                    envelopeVal = 1.0f;
                    goToNextState();
                }
                break;

            case State::decay:
                envelopeVal -= decayRate;
                if (envelopeVal <= parameters.sustain)
                {
                    envelopeVal = parameters.sustain;
                    goToNextState();
                }
                break;

            case State::sustain:
                envelopeVal = parameters.sustain;
                break;

            case State::release:
                envelopeVal -= releaseRate;
                if (envelopeVal <= 0.0f)
                    goToNextState();
                break;
        }

        return envelopeVal;
    }

    /** Writes the next `count` values (what `count` calls of getNextSample give) and returns how
        many samples there are up to and including the one after which the envelope is idle
        (`count` when it stays active). Once idle, the values are 0. */
    int render (float* dest, int count) noexcept
    {
        int done = 0;
        int endOfSound = count;

        while (done < count)
        {
            switch (state)
            {
                case State::idle:
                    std::fill (dest + done, dest + count, 0.0f);
                    endOfSound = juce::jmin (endOfSound, juce::jmax (done, 1));
                    return endOfSound;

                case State::sustain:
                    envelopeVal = parameters.sustain;
                    std::fill (dest + done, dest + count, envelopeVal);
                    return endOfSound;

                case State::attack:
                    if (ramp<true> (dest, done, count, attackRate, 1.0f))
                        goToNextState();
                    break;

                case State::decay:
                    if (ramp<false> (dest, done, count, -decayRate, parameters.sustain))
                        goToNextState();
                    break;

                case State::release:
                    if (ramp<false> (dest, done, count, -releaseRate, 0.0f))
                    {
                        goToNextState();
                        endOfSound = done;
                    }
                    break;
            }
        }

        return endOfSound;
    }

private:
    enum class State { idle, attack, decay, sustain, release };

    // Steps the value by `step` into dest from dest[done] on until it reaches `limit` (from below
    // when rising, from above when falling) or the block ends; the sample that reaches the limit
    // holds it exactly. True when the limit was reached.
    template <bool rising>
    bool ramp (float* dest, int& done, int count, float step, float limit) noexcept
    {
        float v = envelopeVal;
        bool reached = false;

        while (done < count)
        {
            v += step;

            if (rising ? v >= limit : v <= limit)
            {
                v = limit;
                reached = true;
            }

            dest[done++] = v;

            if (reached)
                break;
        }

        envelopeVal = v;
        return reached;
    }

    void recalculateRates() noexcept
    {
        auto getRate = [] (float distance, float timeInSeconds, double sr)
        {
            return timeInSeconds > 0.0f ? (float) (distance / (timeInSeconds * sr)) : -1.0f;
        };

        attackRate = getRate (1.0f, parameters.attack, sampleRate);
        decayRate = getRate (1.0f - parameters.sustain, parameters.decay, sampleRate);
        releaseRate = getRate (parameters.sustain, parameters.release, sampleRate);

        if ((state == State::attack && attackRate <= 0.0f)
            || (state == State::decay && (decayRate <= 0.0f || envelopeVal <= parameters.sustain))
            || (state == State::release && releaseRate <= 0.0f))
        {
            goToNextState();
        }
    }

    void goToNextState() noexcept
    {
        if (state == State::attack)
            state = decayRate > 0.0f ? State::decay : State::sustain;
        else if (state == State::decay)
            state = State::sustain;
        else if (state == State::release)
            reset();
    }

    State state = State::idle;
    Parameters parameters;
    double sampleRate = 44100.0;
    float envelopeVal = 0.0f, attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
};
