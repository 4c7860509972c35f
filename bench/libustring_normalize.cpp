// NFC of 1 MB of mixed text through ustring against raw ICU calls on the same
// input (UTF-8 to UTF-16, normalise, back to UTF-8); prints the time ratio.
#include <benchmark/benchmark.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ustring.h"
#include "bench_util.h"

namespace {

// ASCII paths, decomposed Latin, precomposed Latin, CJK, Hangul jamo, emoji.
std::string MixedText()
{
    // A hex escape swallows every hex digit after it, so a letter from a to f may not directly
    // follow one within a literal.
    const char* pieces[] = {"Documents/Reports/2024/summary.txt ", "e\xCC\x81te\xCC\x81 ",
                            "caf\xC3\xA9 na\xC3\xAFve ", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE4\xBB\xB6 ",
                            "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB ", "\xF0\x9F\x98\x80 ",
                            "A\xCC\x8A\xCC\x81ngstro\xCC\x88m "};
    std::string out;
    // The size is tested before a whole piece is added, so no UTF-8 sequence is cut; the longest
    // piece has 35 bytes, so the text ends at most 34 bytes over.
    for (size_t i = 0; out.size() < 1000000; ++i)
        out += pieces[i % (sizeof(pieces) / sizeof(pieces[0]))];
    return out;
}

const std::string& Input()
{
    static const std::string text = MixedText();
    return text;
}

void BM_UstringNfc(benchmark::State& state)
{
    for (auto _ : state) {
        ustring s(Input());
        ustring n = s.normalize(ustring::NFC);
        benchmark::DoNotOptimize(n.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Input().size()));
}
BENCHMARK(BM_UstringNfc);

void BM_RawIcuNfc(benchmark::State& state)
{
    UErrorCode err = U_ZERO_ERROR;
    // ICU owns this shared instance, so it is not closed here.
    const UNormalizer2* norm = unorm2_getNFCInstance(&err);
    for (auto _ : state) {
        const std::string& in = Input();
        err = U_ZERO_ERROR;
        int32_t n16 = 0;
        // With no buffer and capacity 0, this call only reports the UTF-16 length, without the
        // terminator.
        u_strFromUTF8(nullptr, 0, &n16, in.data(), static_cast<int32_t>(in.size()), &err);
        std::vector<UChar> src(n16 + 1);
        // The sizing call leaves a buffer overflow error in err, and ICU functions do nothing when
        // handed a failure code, so it is cleared before the real conversion.
        err = U_ZERO_ERROR;
        u_strFromUTF8(src.data(), n16 + 1, &n16, in.data(), static_cast<int32_t>(in.size()), &err);
        err = U_ZERO_ERROR;
        // NFC can change the length, so it is measured anew: e plus a combining acute is two units
        // in, one out.
        int32_t nn = unorm2_normalize(norm, src.data(), n16, nullptr, 0, &err);
        std::vector<UChar> dst(nn + 1);
        err = U_ZERO_ERROR;
        nn = unorm2_normalize(norm, src.data(), n16, dst.data(), nn + 1, &err);
        err = U_ZERO_ERROR;
        int32_t n8 = 0;
        u_strToUTF8(nullptr, 0, &n8, dst.data(), nn, &err);
        // The extra byte takes the terminator ICU writes when there is room.
        std::string out(n8 + 1, '\0');
        err = U_ZERO_ERROR;
        u_strToUTF8(&out[0], n8 + 1, &n8, dst.data(), nn, &err);
        benchmark::DoNotOptimize(out.data());
    }
    // Both benchmarks count the UTF-8 input bytes, which keeps their rates comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Input().size()));
}
BENCHMARK(BM_RawIcuNfc);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench_util::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double u = reporter.Time("BM_UstringNfc"), r = reporter.Time("BM_RawIcuNfc");
    if (u > 0 && r > 0)
        std::printf("ratio ustring/raw ICU for NFC of %zu bytes of mixed text: %.2f\n", Input().size(), u / r);
    benchmark::Shutdown();
    return 0;
}
