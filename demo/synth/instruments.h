#pragma once

#include "demo/synth/stereo_buffer.h"

#include <cstdint>

namespace vantreel::demo {

// Where a voice plays: its dry signal, and a share of it sent on to the reverb.
struct Bus {
    StereoBuffer& dry;
    StereoBuffer& send;
    float sendLevel;

    void add(std::size_t frame, float l, float r) {
        dry.add(frame, l, r);
        send.add(frame, l * sendLevel, r * sendLevel);
    }
};

// Drums: each call writes one hit starting at `at` seconds.
void kick(Bus& bus, double at, float gain);
void snare(Bus& bus, double at, float gain, std::uint32_t seed);
void hat(Bus& bus, double at, float gain, bool open, float pan, std::uint32_t seed);
void shaker(Bus& bus, double at, float gain, float pan, std::uint32_t seed);
void crash(Bus& bus, double at, float gain, std::uint32_t seed);

// A filtered noise sweep rising from `from` to `to` seconds, the classic build into a downbeat.
void riser(Bus& bus, double from, double to, float gain, std::uint32_t seed);

// Tonal voices; `note` is a MIDI note number, `length` the gate in seconds.
void bass(Bus& bus, double at, double length, int note, float gain, double brightness);
void pad(Bus& bus, double at, double length, int note, float gain, double cutoff);
void pluck(Bus& bus, double at, double length, int note, float gain, float pan, double brightness);
void bell(Bus& bus, double at, int note, float gain, float pan);
// A reedy lead with delayed vibrato, for the melody in the middle of the range.
void lead(Bus& bus, double at, double length, int note, float gain, float pan);

}  // namespace vantreel::demo
