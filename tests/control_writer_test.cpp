// Fixed columns of the control file, and that the reader takes them back.
#include "control/control_writer.h"

#include <climits>
#include <string>

#include "control/control_reader.h"
#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

// One value as a record without a name: its field alone.
std::string field_text(int value) {
    RunState run = run_over_bytes({});
    write_record(run, "", &value, 1);
    return control_output_of(run);
}

TEST(WriteField, RightAlignsNumbersInEightColumns) {
    const struct {
        int value;
        const char* text;
    } cases[] = {
        {0, "       0"},           {-1, "      -1"},      {5, "       5"},
        {-257, "    -257"},        {65535, "   65535"},   {99999, "   99999"},
        {100000, "  100000"},      {-100000, " -100000"}, {999999, "  999999"},
        {1234567, "  1234567"},   // seven digits push the column one wider
        {-1234567, " -1234567"},  // and so do seven negative ones
        {INT_MIN, " -2147483648"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, field_text(c.value)) << "value " << c.value;
}

TEST(WriteField, ReadsBackAsTheSameNumbers) {
    RunState writer = run_over_bytes({});
    const int values[] = {0, -1, 5, -257, 65535, 100000, 1234567, -7654321, INT_MAX, INT_MIN};
    write_control_text(writer, "_001_.gif");
    // Seven to a record, as a frame record's; the rest as a record behind
    // them on the same line.
    write_record(writer, "", values, 7);
    write_record(writer, "", values + 7, 3);
    write_control_text(writer, "\n");

    RunState reader = run_reading_control(control_output_of(writer));
    char name[max_token_length + 1];
    read_token(reader, name);
    EXPECT_STREQ("_001_.gif", name);
    for (int value : values)
        EXPECT_EQ(value, read_number(reader));
    EXPECT_EQ(2, reader.line);
}

TEST(Headings, AreCommentsNamingTheColumns) {
    EXPECT_STREQ(";filename   sizex   sizey  background ratio loopcount", header_heading);
    EXPECT_STREQ(";filename    posx    posy localcolor disposal input   delay transpar",
                 frame_heading);
}

}  // namespace
