// The control-file reader: tokens, numbers, comments, line ends and its three failures.
#include "control/control_reader.h"

#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

// Reads with one call per letter of `calls` ('T' a name, 'N' a number) and
// joins what came back with '|'.
std::string read_all(RunState& run, const std::string& calls) {
    std::string seen;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i > 0)
            seen += '|';
        if (calls[i] == 'T') {
            // Room for max_token_length characters and the closing zero. A longer name is reported
            // as code 29.
            char name[max_token_length + 1];
            // Once the input has ended, read_token gives an empty string, so only the separator is
            // added. This is how the cases' values end in "|".
            read_token(run, name);
            seen += name;
        } else {
            // Any letter other than 'T' reads a number.
            seen += std::to_string(read_number(run));
        }
    }
    return seen;
}

// One run of reads that must not fail. The line counter starts at 1 and goes up for each line feed
// consumed. In "record over lines", the two line feeds take it from 1 to 3.
struct ReaderCase {
    const char* name;
    std::string input;
    const char* calls;
    std::string values;  // what the calls return, joined by '|'
    int line;            // the line counter afterwards
    // In the 256-character case, the trailing line feed is consumed but no read yet met the end,
    // so the flag stays false. The other cases make a last call that reaches the end or 0x1a.
    bool ended;          // control_ended afterwards
};

// Numbers wrap modulo 2^32 instead of failing: 2147483648 reads as -2147483648, and 4294967297 as
// 1.
const ReaderCase reader_cases[] = {
    {"empty file", "", "T", "", 1, true},
    {"record over lines", "a.gif 1\n 2\t3\n", "TNNNT", "a.gif|1|2|3|", 3, true},
    {"crlf reads as lf", "a\r\nb\r\n", "TTT", "a|b|", 3, true},
    {"lone cr is a blank", "a\rb", "TT", "a|b", 1, true},
    {"control bytes are blanks", std::string("a\x01\x1f") + "b\x7f", "TT", "a|b\x7f", 1, true},
    {"high bytes are token characters", "\xe9t\xe9.gif 1", "TN", "\xe9t\xe9.gif|1", 1, true},
    {"0x1a ends the file", "1 2\x1a 3\n", "NNT", "1|2|", 1, true},
    {"0x1a after cr", "7\r\x1a\n8", "NT", "7|", 1, true},
    {"0x1a inside a comment", "5 ;note\x1a\n7\n", "NT", "5|", 2, true},
    {"comment ends a token", "abc;c\ndef", "TT", "abc|def", 2, true},
    {"comment on last line without lf", "x ;end", "TT", "x|", 2, true},
    {"comment only", ";one\n;two\n", "T", "", 3, true},
    {"lone minus is zero", "- 5", "NN", "0|5", 1, true},
    {"minus zero and leading zeros", "-0 007", "NN", "0|7", 1, true},
    {"300 zeros", std::string(300, '0'), "N", "0", 1, true},
    {"largest int", "2147483647", "N", "2147483647", 1, true},
    {"2147483648 wraps", "2147483648", "N", "-2147483648", 1, true},
    {"4294967297 wraps", "4294967297", "N", "1", 1, true},
    {"smallest int", "-2147483648", "N", "-2147483648", 1, true},
    {"number at the end without lf", "12", "NT", "12|", 1, true},
    {"name at the very end is read whole", "x last", "TT", "x|last", 1, true},
    {"name of 256 characters", std::string(256, 'n') + "\n", "T", std::string(256, 'n'), 2, false},
};

// gtest prints a failing parameter with this, showing the case's name instead of its raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlReader : public testing::TestWithParam<ReaderCase> {};

TEST_P(ControlReader, ReadsValuesAndCountsLines) {
    const ReaderCase& c = GetParam();
    RunState run = run_reading_control(c.input);
    EXPECT_EQ(c.values, read_all(run, c.calls));
    EXPECT_EQ(c.line, run.line);
    EXPECT_EQ(c.ended, run.control_ended);
}

// Each case becomes a test of its own, named by test_name from the case's name, since gtest names
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ControlReader, testing::ValuesIn(reader_cases),
                         [](const auto& param_info) { return test_name(param_info.param.name); });

struct FailureCase {
    const char* name;
    std::string input;
    const char* calls;  // the last call fails
    const char* report;
};

const FailureCase failure_cases[] = {
    {"two minus signs", "--1", "N", "error in line 1 \\(31\\)  error reading number"},
    {"plus sign", "+1", "N", "error in line 1 \\(31\\)  error reading number"},
    {"letter after digit", "1a", "N", "error in line 1 \\(31\\)  error reading number"},
    {"minus inside", "1-2", "N", "error in line 1 \\(31\\)  error reading number"},
    {"bad number on third line", "\n\n12a", "N", "error in line 3 \\(31\\)  error reading number"},
    {"bad number after crlf lines", "a\r\nb\r\nx1\r\n", "TTN",
     "error in line 3 \\(31\\)  error reading number"},
    {"name of 257 characters", std::string(257, 'n'), "T",
     "error in line 1 \\(29\\)  string to long"},
    {"no number in empty file", "", "N", "error in line 1 \\(30\\)  unexpected end of input file"},
    {"no number after last line", "1\n", "NN",
     "error in line 2 \\(30\\)  unexpected end of input file"},
    {"no number behind 0x1a", "1 \x1a 2", "NN",
     "error in line 1 \\(30\\)  unexpected end of input file"},
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlReaderFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ControlReaderFailure, ReportsCodeAndLine) {
    const FailureCase& c = GetParam();
    RunState run = run_reading_control(c.input);
    // The patterns escape their parentheses because EXPECT_REPORT matches them as regular
    // expressions, and it expects status 1.
    EXPECT_REPORT(read_all(run, c.calls), 1, c.report);
}

INSTANTIATE_TEST_SUITE_P(Cases, ControlReaderFailure, testing::ValuesIn(failure_cases),
                         [](const auto& param_info) { return test_name(param_info.param.name); });

}  // namespace
