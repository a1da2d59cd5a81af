// Audio through the built .clap below 32 kHz, where the board model stands aside and the input
// goes straight through: what the host gets back is still finite.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "pfw_host/clap_host.hpp"

namespace {

// Infinity and NaN in the input come back as 0.0; every other sample comes back unchanged,
// bit for bit, on one or two channels, in place or into separate output buffers.
TEST(ClapBelow32k, NonFiniteInputComesBackAsZero) {
  auto module = pfw_host::ClapModule::open(KUV_CLAP_MODULE);
  ASSERT_TRUE(module.has_value()) << module.error();
  const auto* factory = (*module)->plugin_factory();
  const auto* desc = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(desc, nullptr);

  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float bad[] = {nan, -nan, kInf, -kInf, std::numeric_limits<float>::signaling_NaN()};
  constexpr std::uint32_t kFrames = 64;

  for (double rate : {22050.0, 31999.0}) {
    auto inst = pfw_host::HostInstance::create(**module, desc->id);
    ASSERT_TRUE(inst.has_value()) << inst.error();
    ASSERT_TRUE((*inst)->activate(rate, 1, 256)) << rate;
    EXPECT_EQ((*inst)->latency(), 0u);
    ASSERT_TRUE((*inst)->start_processing());
    for (std::uint32_t channels : {2u, 1u}) {
      for (bool in_place : {false, true}) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz, " << channels << " ch, in place " << in_place);
        std::vector<std::vector<float>> in(channels, std::vector<float>(kFrames));
        std::vector<std::vector<float>> want(channels, std::vector<float>(kFrames));
        for (std::uint32_t c = 0; c < channels; ++c) {
          for (std::uint32_t i = 0; i < kFrames; ++i) {
            const float x = 0.5f * std::sin(0.1f * static_cast<float>(i + 17 * c));
            in[c][i] = x;
            want[c][i] = x;
          }
          for (std::uint32_t k = 0; k < std::size(bad); ++k) {
            const std::uint32_t i = 3 + 11 * k + c;
            in[c][i] = bad[k];
            want[c][i] = 0.0f;
          }
        }
        std::vector<std::vector<float>> out(channels, std::vector<float>(kFrames, 9.0f));
        std::vector<float*> ip, op;
        for (auto& c : in) ip.push_back(c.data());
        for (auto& c : (in_place ? in : out)) op.push_back(c.data());
        (*inst)->process(ip, op, kFrames);
        const auto& got = in_place ? in : out;
        for (std::uint32_t c = 0; c < channels; ++c) {
          for (std::uint32_t i = 0; i < kFrames; ++i) {
            ASSERT_TRUE(std::isfinite(got[c][i])) << "channel " << c << ", sample " << i;
          }
          EXPECT_EQ(std::memcmp(got[c].data(), want[c].data(), kFrames * sizeof(float)), 0) << "channel " << c;
        }
      }
    }
  }
}

}  // namespace
