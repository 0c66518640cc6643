// Running a test under each kernel form: a guard that puts a form in force
// for its lifetime (as VESTREL_CPU does for a run) and the names of the
// forms for parameterised suites.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/cpu.h"

class forced_cpu_form {
public:
    explicit forced_cpu_form(cpu_form form)
        : saved_(kernel_form()), wanted_(form), in_force_(set_kernel_form(form))
    {
    }
    ~forced_cpu_form() { set_kernel_form(saved_); }
    forced_cpu_form(const forced_cpu_form&) = delete;
    forced_cpu_form& operator=(const forced_cpu_form&) = delete;

    // False when the CPU lacks the form (a narrower one is in force then).
    bool available() const { return in_force_ == wanted_; }

private:
    cpu_form saved_, wanted_, in_force_;
};

// Every form, for testing::ValuesIn, and the test names they give.
inline const auto every_cpu_form = testing::ValuesIn(all_cpu_forms);
inline std::string cpu_form_test_name(const testing::TestParamInfo<cpu_form>& info)
{
    return cpu_form_name(info.param);
}

// Test parameters print as their names.
inline void PrintTo(cpu_form form, std::ostream* out) { *out << cpu_form_name(form); }
