// The CPU check and the choice of kernel forms: the names VESTREL_CPU takes,
// the fall-back to what the CPU has, and the form tables' fall-back to the
// next narrower form a kernel has.
#include <gtest/gtest.h>

#include <string>

#include "core/cpu.h"
#include "core/kernel_forms.h"
#include "tests/common/cpu_forms.h"

namespace {

TEST(CpuTest, NamesReadBackAndNothingElseParses)
{
    for (const cpu_form f : all_cpu_forms) {
        cpu_form parsed = cpu_form::plain;
        ASSERT_TRUE(parse_cpu_form(cpu_form_name(f), &parsed)) << cpu_form_name(f);
        EXPECT_EQ(parsed, f);
    }
    for (const char* text : {"", "AVX2", "avx", "sse", "avx512bw", "plain ", "scalar"}) {
        cpu_form parsed = cpu_form::avx2;
        EXPECT_FALSE(parse_cpu_form(text, &parsed)) << '"' << text << '"';
        EXPECT_EQ(parsed, cpu_form::avx2) << "a failed parse leaves the form alone";
    }
    EXPECT_FALSE(parse_cpu_form(nullptr, nullptr));
}

TEST(CpuTest, ARequestGetsAtMostWhatTheCpuHas)
{
    const cpu_form best = cpu_supported_form();
    EXPECT_GE(best, cpu_form::sse2) << "x86-64 always has SSE2";
    for (const cpu_form f : all_cpu_forms)
        EXPECT_EQ(usable_form(f), f < best ? f : best) << cpu_form_name(f);
    EXPECT_EQ(form_from_environment(nullptr), best);
    EXPECT_EQ(form_from_environment(""), best);
    EXPECT_EQ(form_from_environment("plain"), cpu_form::plain);
    EXPECT_EQ(form_from_environment("sse2"), cpu_form::sse2);
    EXPECT_EQ(form_from_environment("avx512"), best);
}

// The value comes from outside: it is printed escaped, as the archive tool
// prints stored names, so escape sequences in it never reach the terminal.
TEST(CpuTest, AnUnknownValueIsWarnedAboutEscapedAndTheWidestFormUsed)
{
    const struct {
        const char* value;
        const char* printed;
    } cases[] = {
        {"avx3", "avx3"},
        {"\x1b[2J\x1b]0;title\a", "\\x1b[2J\\x1b]0;title\\x07"},
        {"two\nlines\r", "two\\nlines\\r"},
        {"back\\slash", "back\\\\slash"},
        {"\xc3\xa9\x9b", "\\xc3\\xa9\\x9b"},
        {"PLAIN", "PLAIN"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const cpu_form form = form_from_environment(c.value);
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_EQ(form, cpu_supported_form());
        EXPECT_EQ(warning, std::string("vestrel: VESTREL_CPU=") + c.printed +
                               " is not one of plain, sse2, avx2, avx512; using " +
                               cpu_form_name(cpu_supported_form()) + "\n");
    }
    testing::internal::CaptureStderr();
    form_from_environment("sse2");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a known value is taken quietly";
}

TEST(CpuTest, AForcedFormHoldsUntilTheGuardEnds)
{
    const cpu_form before = kernel_form();
    {
        const forced_cpu_form plain(cpu_form::plain);
        EXPECT_TRUE(plain.available());
        EXPECT_EQ(kernel_form(), cpu_form::plain);
        {
            const forced_cpu_form widest(cpu_form::avx512);
            EXPECT_EQ(widest.available(), cpu_supported_form() == cpu_form::avx512);
            EXPECT_EQ(kernel_form(), cpu_supported_form());
        }
        EXPECT_EQ(kernel_form(), cpu_form::plain);
    }
    EXPECT_EQ(kernel_form(), before);
}

int plain_kernel() { return 0; }
int sse2_kernel() { return 1; }
int avx2_kernel() { return 2; }
int avx512_kernel() { return 3; }

TEST(CpuTest, AKernelWithoutAFormRunsTheNextNarrowerOne)
{
    using fn = int (*)();
    const kernel_forms<fn> all{plain_kernel, sse2_kernel, avx2_kernel, avx512_kernel};
    const kernel_forms<fn> gaps{.plain = plain_kernel, .avx2 = avx2_kernel};
    const kernel_forms<fn> plain_only{plain_kernel};
    const int want_all[] = {0, 1, 2, 3}, want_gaps[] = {0, 0, 2, 2};
    for (const cpu_form f : all_cpu_forms) {
        const int i = static_cast<int>(f);
        EXPECT_EQ(all[f](), want_all[i]) << cpu_form_name(f);
        EXPECT_EQ(gaps[f](), want_gaps[i]) << cpu_form_name(f);
        EXPECT_EQ(plain_only[f](), 0) << cpu_form_name(f);
        const forced_cpu_form form(f);
        EXPECT_EQ(all.chosen(), all[kernel_form()]);
    }
}

// The web build's wasm form: the kernel's own, else its AVX2 form or the
// next narrower one, never its AVX-512 form (the page has none). Natively
// the name is unknown and a request for it gets what the CPU has.
int wasm_kernel() { return 4; }

TEST(CpuTest, TheWasmFormIsTheKernelsOwnOrItsWidestBelowAvx512)
{
    using fn = int (*)();
    const kernel_forms<fn> own{plain_kernel, sse2_kernel, avx2_kernel, avx512_kernel, wasm_kernel};
    const kernel_forms<fn> all{plain_kernel, sse2_kernel, avx2_kernel, avx512_kernel};
    const kernel_forms<fn> no_avx2{
        .plain = plain_kernel, .sse2 = sse2_kernel, .avx512 = avx512_kernel};
    EXPECT_EQ(own[cpu_form::wasm](), 4);
    EXPECT_EQ(all[cpu_form::wasm](), 2);
    EXPECT_EQ(no_avx2[cpu_form::wasm](), 1);
    for (const cpu_form f : all_cpu_forms)
        EXPECT_NE(own[f](), 4) << cpu_form_name(f) << " never takes the wasm form";
    cpu_form parsed = cpu_form::plain;
    EXPECT_FALSE(parse_cpu_form("wasm", &parsed));
    EXPECT_EQ(usable_form(cpu_form::wasm), cpu_supported_form());
    EXPECT_STREQ(cpu_form_name(cpu_form::wasm), "wasm");
}

}  // namespace
