// Speed of the block passes and the envelope, with OpenSSL's and Botan 2's Blowfish over the same
// buffers as yardsticks. At the end it prints how many times faster ours is at 64 MiB.
#include "cipher/BlowFish.h"
#include "cipher/uBlowFish.h"

#include <botan/block_cipher.h>
#include <cstdint>
#include <cstdio>
#include <map>
#include <openssl/blowfish.h>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

constexpr std::int64_t Small = 4 * 1024;
constexpr std::int64_t Large = 64 * 1024 * 1024;
constexpr std::string_view Key = "benchmark password";
constexpr double Mebi = 1024.0 * 1024.0;

const std::string& RandomText(std::int64_t size) {
    static std::map<std::int64_t, std::string> texts;
    auto& text = texts[size];
    if (text.empty()) {
        std::mt19937_64 random(42);
        text.resize(static_cast<std::size_t>(size));
        for (auto& c : text) {
            c = static_cast<char>(random());
        }
    }
    return text;
}

const cryptbf::BlowfishContext& Context() {
    static const cryptbf::BlowfishContext context = [] {
        cryptbf::BlowfishContext made;
        cryptbf::BlowfishInit(Key, made);
        return made;
    }();
    return context;
}

void EncryptBlocks(benchmark::State& state) {
    const std::string& text = RandomText(state.range(0));
    // Sized and touched before timing, like the yardsticks' output buffers.
    std::string result(text.size(), '\0');
    for (auto _ : state) {
        cryptbf::EncryptBlocks(text, Context(), result);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void DecryptBlocks(benchmark::State& state) {
    const std::string& text = RandomText(state.range(0));
    // Sized and touched before timing, like the yardsticks' output buffers.
    std::string result(text.size(), '\0');
    for (auto _ : state) {
        cryptbf::DecryptBlocks(text, Context(), result);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <int direction>
void OpenSslBlocks(benchmark::State& state) {
    const std::string& text = RandomText(state.range(0));
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(Key.size()),
               reinterpret_cast<const unsigned char*>(Key.data()));
    std::vector<unsigned char> result(text.size());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        for (std::size_t at = 0; at + 8 <= text.size(); at += 8) {
            BF_ecb_encrypt(in + at, result.data() + at, &key, direction);
        }
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

template <bool encrypt>
void BotanBlocks(benchmark::State& state) {
    const std::string& text = RandomText(state.range(0));
    const auto cipher = Botan::BlockCipher::create_or_throw("Blowfish");
    cipher->set_key(reinterpret_cast<const std::uint8_t*>(Key.data()), Key.size());
    std::vector<std::uint8_t> result(text.size());
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    for (auto _ : state) {
        if (encrypt) {
            cipher->encrypt_n(in, result.data(), text.size() / 8);
        } else {
            cipher->decrypt_n(in, result.data(), text.size() / 8);
        }
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

std::string IniText() {
    std::string text;
    for (int line = 0; text.size() < 2048; ++line) {
        text += "[Terminal" + std::to_string(line) + "]\r\nServer=10.0.0." + std::to_string(line) +
                "\r\nPort=3050\r\n";
    }
    text.resize(2048);
    return text;
}

// One envelope sealed and opened again, each with its own key schedule, as the system does.
void EnvelopeRoundTrip(benchmark::State& state) {
    const std::string text = IniText();
    std::string envelope;
    std::string opened;
    for (auto _ : state) {
        cryptbf::EncryptText(text, Key, envelope);
        const bool ok = cryptbf::DecryptText(envelope, Key, opened);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void KeySchedule(benchmark::State& state) {
    cryptbf::BlowfishContext context;
    for (auto _ : state) {
        cryptbf::BlowfishInit(Key, context);
        benchmark::DoNotOptimize(context.P.data());
    }
}

BENCHMARK(EncryptBlocks)->Arg(Small)->Arg(Large)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecryptBlocks)->Arg(Small)->Arg(Large)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSslBlocks<BF_ENCRYPT>)
    ->Name("OpenSSL_Encrypt")
    ->Arg(Small)
    ->Arg(Large)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenSslBlocks<BF_DECRYPT>)
    ->Name("OpenSSL_Decrypt")
    ->Arg(Small)
    ->Arg(Large)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BotanBlocks<true>)
    ->Name("Botan_Encrypt")
    ->Arg(Small)
    ->Arg(Large)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BotanBlocks<false>)
    ->Name("Botan_Decrypt")
    ->Arg(Small)
    ->Arg(Large)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(EnvelopeRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(KeySchedule)->Unit(benchmark::kNanosecond);

// Shows the runs as usual and keeps each one's bytes per second for the ratios at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end() && run.run_type == Run::RT_Iteration) {
                m_rates[run.benchmark_name()] = rate->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        const std::string size = "/" + std::to_string(Large);
        std::printf("\n64 MiB, ours against each yardstick (MiB/s, as in the table above):\n");
        for (const char* direction : {"Encrypt", "Decrypt"}) {
            const double ours = Rate(std::string(direction) + "Blocks" + size);
            for (const char* yardstick : {"OpenSSL", "Botan"}) {
                const double theirs = Rate(yardstick + std::string("_") + direction + size);
                if (ours > 0 && theirs > 0) {
                    std::printf("  %s  ours %7.1f  %-8s %7.1f  ratio %.2f\n", direction,
                                ours / Mebi, yardstick, theirs / Mebi, ours / theirs);
                }
            }
        }
    }

private:
    double Rate(const std::string& name) const {
        const auto found = m_rates.find(name);
        return found == m_rates.end() ? 0.0 : found->second;
    }

    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
