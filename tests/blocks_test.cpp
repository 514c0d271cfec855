// The GIF block primitives on small byte fixtures.
#include "gif/blocks.h"

#include <unistd.h>

#include "gtest/gtest.h"
#include "support/test_run.h"

namespace {

TEST(CheckSignature, ReportsTheFirstByteThatIsNotGif) {
    const struct {
        Bytes input;
        const char* report;  // empty when the signature passes
    } cases[] = {
        {text_bytes("GIF89a"), ""},
        {text_bytes("GIFxyz"), ""},  // the version is never checked
        {text_bytes("GIF"), ""},
        {text_bytes("XIF89a"), "\\(6\\)  file is not in gif format"},
        {text_bytes("GXF89a"), "\\(7\\)  file is not in gif format"},
        {text_bytes("GIG89a"), "\\(8\\)  file is not in gif format"},
        {text_bytes("GI"), "\\(8\\)  file is not in gif format"},
        {{}, "\\(6\\)  file is not in gif format"},
    };
    for (const auto& c : cases) {
        RunState run = run_over_bytes(c.input);
        if (*c.report == '\0') {
            check_signature(run, 6, 7, 8);
            EXPECT_EQ(c.input.size() > 3 ? c.input[3] : -1, read_byte(run));
        } else {
            EXPECT_REPORT(check_signature(run, 6, 7, 8), 1, c.report);
        }
    }
}

TEST(ColorTableBytes, GrowsWithTheSizeCode) {
    const int expected[] = {6, 12, 24, 48, 96, 192, 384, 768};
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(expected[code], color_table_bytes(code));
        EXPECT_EQ(expected[code], color_table_bytes(0xF8 | code)) << "only bits 0-2 count";
    }
    EXPECT_EQ(768, color_table_bytes(-1));  // a packed byte read past the end
}

TEST(Words, AreLittleEndianAndMinus257WhollyPastTheEnd) {
    RunState run = run_over_bytes({0x34, 0x12, 0xFF});
    EXPECT_EQ(0x1234, read_word(run));
    EXPECT_EQ(0xFF - 256, read_word(run));  // the high byte past the end reads -1
    EXPECT_EQ(-257, read_word(run));
    EXPECT_EQ(-1, read_byte(run));

    RunState out = run_over_bytes({});
    write_word(out, 0x1234);
    write_word(out, -1);
    write_word(out, 65536 + 5);  // only the low 16 bits
    write_word(out, -257);
    write_byte(out, -1);
    write_byte(out, 0x1FF);
    EXPECT_EQ((Bytes{0x34, 0x12, 0xFF, 0xFF, 0x05, 0x00, 0xFF, 0xFE, 0xFF, 0xFF}), output_of(out));
}

TEST(CopyByte, ReturnsWhatItCopiedAndMinusOneAtTheEnd) {
    RunState run = run_over_bytes({0x00, 0x80});
    EXPECT_EQ(0x00, copy_byte(run));
    EXPECT_EQ(0x80, copy_byte(run));
    EXPECT_EQ(-1, copy_byte(run));
    EXPECT_EQ((Bytes{0x00, 0x80, 0xFF}), output_of(run));
}

TEST(ReadGraphicControl, ReturnsPackedDelayAndIndex) {
    RunState run = run_over_bytes({0x04, 0x0D, 0x2C, 0x01, 0x07, 0x55, 0x3B});
    GraphicControl gce = read_graphic_control(run, 15);
    EXPECT_EQ(0x0D, gce.packed);
    EXPECT_EQ(300, gce.delay);
    EXPECT_EQ(7, gce.index);
    // The terminator is read without a look at it.
    EXPECT_EQ(0x3B, read_byte(run));
}

TEST(ReadGraphicControl, ReportsABlockSizeOtherThanFourWithTheCallersCode) {
    for (const Bytes& input : {Bytes{0x05, 0, 0, 0, 0, 0, 0}, Bytes{0x03}, Bytes{}}) {
        RunState run = run_over_bytes(input);
        EXPECT_REPORT(read_graphic_control(run, 23), 1, "\\(23\\)  file is not in gif format");
    }
}

Bytes sub_blocks(std::initializer_list<int> counts) {
    Bytes blocks;
    int fill = 1;
    for (int count : counts) {
        blocks.push_back(static_cast<unsigned char>(count));
        for (int i = 0; i < count; ++i)
            blocks.push_back(static_cast<unsigned char>(fill++));
    }
    blocks.push_back(0x00);
    return blocks;
}

TEST(SubBlocks, CopyWholeBlocksAndExactlyOneTerminator) {
    for (const Bytes& blocks :
         {sub_blocks({}), sub_blocks({1}), sub_blocks({3, 255, 255, 7}), sub_blocks({255})}) {
        RunState run = run_over_bytes(concat({blocks, {0x3B}}));
        copy_sub_blocks(run);
        EXPECT_EQ(blocks, output_of(run));
        EXPECT_EQ(0x3B, read_byte(run)) << "stops right behind the terminator";

        RunState skipping = run_over_bytes(concat({blocks, {0x3B}}));
        skip_sub_blocks(skipping);
        EXPECT_EQ(0x3B, read_byte(skipping));
        EXPECT_TRUE(output_of(skipping).empty());
    }
}

TEST(SubBlocks, AnEndInsideThemIsReported) {
    const Bytes truncated[] = {
        {},                  // no count at all
        {0x02, 0xAA, 0xBB},  // the next count is missing
        {0x05, 0xAA},        // the data is cut short
        {0x01, 0xAA, 0x02},  // a count is the last byte of the file
    };
    for (const Bytes& input : truncated) {
        {
            RunState run = run_over_bytes(input);
            EXPECT_REPORT(copy_sub_blocks(run), 1, "\\(26\\)  unexpected end of input file");
        }
        {
            RunState run = run_over_bytes(input);
            EXPECT_REPORT(skip_sub_blocks(run), 1, "\\(24\\)  unexpected end of input file");
        }
    }
}

TEST(SubBlocks, DataCutShortIsCopiedAsBytesPastTheEnd) {
    // What was copied before the end stays as a byte-by-byte copy leaves it:
    // the missing bytes are the 0xFF of -1.
    // The end of the run closes the output, so it goes to a named file.
    TempDir dir;
    RunState run = run_over_bytes({0x04, 0xAA, 0xBB});
    std::fclose(run.output.stream);
    run.output.stream = std::fopen("out", "wb");
    EXPECT_REPORT(copy_sub_blocks(run), 1, "\\(26\\)");
    EXPECT_EQ((Bytes{0x04, 0xAA, 0xBB, 0xFF, 0xFF}), read_file("out"));
}

}  // namespace
