// The random numbers of the log generators: small engines that give the same numbers on every
// platform (unlike the standard distributions), and the draws the generators make from them.
#pragma once

#include <cstdint>

namespace zelvana::loggen {

// splitmix64.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t operator()() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// xorshift64*; a seed of 0 (which would give only zeros) starts from another state.
class XorShift64Star {
 public:
  explicit XorShift64Star(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  std::uint64_t operator()() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }

 private:
  std::uint64_t state_;
};

// Draws from an engine. The legacy logs were first written with xorshift64*, the others with
// splitmix64; each keeps its engine so that the same seed gives the same log as before.
template <typename Engine = SplitMix64>
class BasicRandom {
 public:
  explicit BasicRandom(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t Next() { return engine_(); }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  double Between(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // Uniform in [-1, 1).
  double SignedUnit() { return 2.0 * Unit() - 1.0; }
  // Roughly normal noise (sum of four uniforms), standard deviation about `sigma`.
  double Noise(double sigma) { return (Unit() + Unit() + Unit() + Unit() - 2.0) * sigma * 1.732; }
  // A whole number from 0 to n - 1 (n above 0).
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // A whole number from -n to n.
  int Symmetric(int n) { return Below(2 * n + 1) - n; }

 private:
  Engine engine_;
};

using Random = BasicRandom<SplitMix64>;

}  // namespace zelvana::loggen
