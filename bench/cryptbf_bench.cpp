// Speed of the block passes and the envelope, with OpenSSL's and Botan 2's Blowfish over the same
// buffers as yardsticks. At the end it prints how many times faster ours is at 64 MiB.
#include "cipher/block_cipher.h"
#include "cipher/envelope.h"

#include <algorithm>
#include <botan/block_cipher.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <openssl/blowfish.h>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

// Both sizes are multiples of Blowfish's 8-byte block, so the loops below reach every byte: 4096 /
// 8 = 512 blocks for the small buffer and 67108864 / 8 = 8388608 for the large one.
constexpr std::int64_t Small = 4 * 1024;
constexpr std::int64_t Large = 64 * 1024 * 1024;
constexpr std::string_view Key = "benchmark password";
constexpr double Mebi = 1024.0 * 1024.0;

// Fills a text on the first request for its size and hands out the same one afterwards, so all
// ciphers read identical input. The fixed seed gives the same bytes on every run. Callers may keep
// the reference: a std::map does not move its elements when others are added.
const std::string& RandomText(std::int64_t size) {
    static std::map<std::int64_t, std::string> texts;
    auto& text = texts[size];
    if (text.empty()) {
        std::mt19937_64 random(42);
        text.resize(static_cast<std::size_t>(size));
        for (auto& c : text) {
            // The cast keeps the low 8 bits of each 64-bit number, so all 256 byte values can
            // occur.
            c = static_cast<char>(random());
        }
    }
    return text;
}

// Runs the key schedule once, on the first call, and returns that same context from then on; the
// block passes share it instead of scheduling the key on each iteration.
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
    // Iterations times the buffer size lets the library report bytes per second, which makes the 4
    // KiB and 64 MiB rows comparable.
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

// In place, as the streamed file passes use it. The buffer is ciphered over and over, which
// changes nothing about the work done.
void EncryptBlocksInPlace(benchmark::State& state) {
    // A copy, because this pass overwrites its input and the cached text is shared with the other
    // benchmarks.
    std::string buffer = RandomText(state.range(0));
    // The span only views the buffer, so the buffer must not be resized while the loop runs.
    const auto blocks = std::as_writable_bytes(std::span(buffer));
    for (auto _ : state) {
        cryptbf::EncryptBlocksInPlace(blocks, Context());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The direction is BF_ENCRYPT or BF_DECRYPT. The key is scheduled before the timed loop, which
// leaves only the block work in the measurement.
template <int direction>
void OpenSslBlocks(benchmark::State& state) {
    const std::string& text = RandomText(state.range(0));
    BF_KEY key;
    BF_set_key(&key, static_cast<int>(Key.size()),
               reinterpret_cast<const unsigned char*>(Key.data()));
    std::vector<unsigned char> result(text.size());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (auto _ : state) {
        // BF_ecb_encrypt takes one block per call, hence the loop. The condition keeps a whole
        // block inside the buffer: with 4096 bytes the last call starts at 4088.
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
    // Throws when the installed Botan has no Blowfish, rather than returning null. The key has to
    // be set before the first block is ciphered.
    const auto cipher = Botan::BlockCipher::create_or_throw("Blowfish");
    cipher->set_key(reinterpret_cast<const std::uint8_t*>(Key.data()), Key.size());
    std::vector<std::uint8_t> result(text.size());
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    for (auto _ : state) {
        if (encrypt) {
            // encrypt_n counts in blocks, not bytes, and takes the whole buffer in one call.
            cipher->encrypt_n(in, result.data(), text.size() / 8);
        } else {
            cipher->decrypt_n(in, result.data(), text.size() / 8);
        }
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Appends whole sections until 2048 bytes are reached, then cuts to exactly that size. Sections 0
// to 9 take 41 bytes each and later ones 43, so 48 sections make 2044 bytes and the 49th is cut
// after four characters.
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
    // Both strings live outside the loop, so later iterations can reuse the memory they already
    // hold.
    std::string envelope;
    std::string opened;
    for (auto _ : state) {
        cryptbf::EncryptText(text, Key, envelope);
        const bool ok = cryptbf::DecryptText(envelope, Key, opened);
        benchmark::DoNotOptimize(ok);
    }
    // The text counts once per iteration although it is sealed and opened, so the reported rate is
    // that of round trips, not of single calls.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void KeySchedule(benchmark::State& state) {
    cryptbf::BlowfishContext context;
    for (auto _ : state) {
        cryptbf::BlowfishInit(Key, context);
        // Marks the schedule as used, since nothing else here reads it and the compiler could
        // otherwise drop the work.
        benchmark::DoNotOptimize(context.P.data());
    }
}

// Each Arg becomes state.range(0) in a run of its own.
BENCHMARK(EncryptBlocks)->Arg(Small)->Arg(Large)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecryptBlocks)->Arg(Small)->Arg(Large)->Unit(benchmark::kMicrosecond);
BENCHMARK(EncryptBlocksInPlace)->Arg(Large)->Unit(benchmark::kMicrosecond);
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

// The ratios at 64 MiB. On a shared machine the speed of a core drifts over seconds, so rates
// taken minutes apart in the table do not compare well: here each round times ours and both
// yardsticks back to back on the same buffers, and the median of the rounds' ratios is printed.
class Pass {
public:
    virtual ~Pass() = default;
    // Enciphers or deciphers text into out, which has its size already.
    virtual void Run(const std::string& text, std::string& out) = 0;
};

// Times one pass with a clock that never goes backwards. The virtual call happens once per buffer,
// so its cost vanishes beside 64 MiB of ciphering. The output is marked as used before the second
// clock reading, which keeps the work inside the interval.
double SecondsOf(Pass& pass, const std::string& text, std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    pass.Run(text, out);
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <bool encrypt>
class OursPass final : public Pass {
public:
    void Run(const std::string& text, std::string& out) override {
        if (encrypt) {
            cryptbf::EncryptBlocks(text, Context(), out);
        } else {
            cryptbf::DecryptBlocks(text, Context(), out);
        }
    }
};

// Schedules the key in the constructor, so the time taken around Run covers block work only. The
// schedule is kept in the object and serves every round.
template <int direction>
class OpenSslPass final : public Pass {
public:
    OpenSslPass() {
        BF_set_key(&m_key, static_cast<int>(Key.size()),
                   reinterpret_cast<const unsigned char*>(Key.data()));
    }
    void Run(const std::string& text, std::string& out) override {
        const auto* in = reinterpret_cast<const unsigned char*>(text.data());
        auto* to = reinterpret_cast<unsigned char*>(out.data());
        for (std::size_t at = 0; at + 8 <= text.size(); at += 8) {
            BF_ecb_encrypt(in + at, to + at, &m_key, direction);
        }
    }

private:
    BF_KEY m_key{};
};

// Like the OpenSSL pass, sets the key once at construction; Run then hands Botan the whole buffer
// as a count of 8-byte blocks.
template <bool encrypt>
class BotanPass final : public Pass {
public:
    BotanPass() : m_cipher(Botan::BlockCipher::create_or_throw("Blowfish")) {
        m_cipher->set_key(reinterpret_cast<const std::uint8_t*>(Key.data()), Key.size());
    }
    void Run(const std::string& text, std::string& out) override {
        const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
        auto* to = reinterpret_cast<std::uint8_t*>(out.data());
        if (encrypt) {
            m_cipher->encrypt_n(in, to, text.size() / 8);
        } else {
            m_cipher->decrypt_n(in, to, text.size() / 8);
        }
    }

private:
    std::unique_ptr<Botan::BlockCipher> m_cipher;
};

// Takes the values by copy, so sorting leaves the caller's rounds in order. Nine values give index
// 4, the true middle; an even count gives the upper of the two middle ones. The list must not be
// empty, as the index would then lie outside it.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <bool encrypt>
void PrintRatios(const char* direction, int rounds) {
    const std::string& text = RandomText(Large);
    // One output buffer serves all three passes. Filling it here also touches its memory before
    // the first timing.
    std::string out(text.size(), '\0');
    OursPass<encrypt> ours;
    OpenSslPass<encrypt ? BF_ENCRYPT : BF_DECRYPT> openssl;
    BotanPass<encrypt> botan;
    std::vector<double> oursRates;
    std::vector<double> overOpenSsl;
    std::vector<double> overBotan;
    for (int round = 0; round < rounds; ++round) {
        const double oursTime = SecondsOf(ours, text, out);
        const double openSslTime = SecondsOf(openssl, text, out);
        const double botanTime = SecondsOf(botan, text, out);
        // Size in MiB over seconds: 64 MiB in 0.5 s is 128 MiB/s.
        oursRates.push_back(static_cast<double>(Large) / Mebi / oursTime);
        // The yardstick's time over ours, so above 1 means ours is faster: 0.6 s against 0.3 s
        // gives 2.00x. Dividing within the round lets a slow spell that hits both cancel out.
        overOpenSsl.push_back(openSslTime / oursTime);
        overBotan.push_back(botanTime / oursTime);
    }
    std::printf("  %s  ours %6.1f MiB/s   %.2fx OpenSSL (range %.2f-%.2f)   %.2fx Botan (range "
                "%.2f-%.2f)\n",
                direction, Median(oursRates), Median(overOpenSsl),
                *std::min_element(overOpenSsl.begin(), overOpenSsl.end()),
                *std::max_element(overOpenSsl.begin(), overOpenSsl.end()), Median(overBotan),
                *std::min_element(overBotan.begin(), overBotan.end()),
                *std::max_element(overBotan.begin(), overBotan.end()));
}

// The real use: a 2 KiB INI text sealed or opened, each call with its own key schedule. Prints the
// time per call and the share of it that the key schedule takes, both timed back to back.
void PrintIniCall(int rounds) {
    constexpr int Calls = 4000;
    const std::string text = IniText();
    std::string envelope;
    std::string opened;
    // One untimed call first, so that costs of a first call stay out of the rounds.
    cryptbf::EncryptText(text, Key, envelope);
    cryptbf::BlowfishContext context;
    std::vector<double> perCall;
    std::vector<double> perSchedule;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        // Each turn makes two calls, one sealing and one opening, so half the turns give 4000
        // calls and dividing by Calls yields the time of one: 8 ms / 4000 = 2 us.
        for (int call = 0; call < Calls / 2; ++call) {
            cryptbf::EncryptText(text, Key, envelope);
            benchmark::DoNotOptimize(cryptbf::DecryptText(envelope, Key, opened));
        }
        perCall.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            Calls);
        start = std::chrono::steady_clock::now();
        // Runs the full count here, because each turn is a single schedule and each sealing or
        // opening needs one.
        for (int call = 0; call < Calls; ++call) {
            cryptbf::BlowfishInit(Key, context);
            benchmark::DoNotOptimize(context.P.data());
        }
        perSchedule.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            Calls);
    }
    const double call = Median(perCall);
    const double schedule = Median(perSchedule);
    // The share compares two medians: 5 us of schedule in a 12.5 us call prints as 40%.
    std::printf("\n2 KiB INI text, sealed or opened (median of %d rounds): %.2f us per call, of "
                "which the key schedule %.2f us (%.0f%%)\n",
                rounds, call, schedule, 100.0 * schedule / call);
}

} // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv, so whatever is left over is unknown
    // and ends the program with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Odd, so that each median is a measured value from the middle. The sections below run after
    // the table whatever benchmark filter was given.
    constexpr int Rounds = 9;
    std::printf("\n64 MiB, ours and each yardstick timed back to back, median of %d rounds:\n",
                Rounds);
    PrintRatios<true>("Encrypt", Rounds);
    PrintRatios<false>("Decrypt", Rounds);
    PrintIniCall(Rounds);
    return 0;
}
