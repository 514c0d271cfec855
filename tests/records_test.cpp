// The animation as records: what a split keeps beside the control text (the
// loop count, play once, extensions, frame facts), what an assembly from
// records writes back, checked values, and calls that alias or give nonsense.
// Results are decoded with giflib.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "flipset.h"
#include "gtest/gtest.h"
#include "support/gif_bytes.h"
#include "support/test_run.h"

namespace {

using Files = std::map<std::string, Bytes>;

// Owns one flipset_files set for a test: the constructor creates it and the destructor frees it,
// and copying is deleted so the set is freed once. A failed creation is recorded by EXPECT_EQ
// without stopping the test.
struct Set {
    flipset_files* set = nullptr;
    Set() {
        EXPECT_EQ(0, flipset_files_new(&set, nullptr));
    }
    ~Set() {
        flipset_files_free(set);
    }
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;
    // Copies every file of the set, by index, into a map keyed by file name, so a test can pick
    // out a file such as "_000_.ctr". A name that is not there reads back as empty Bytes, because
    // the map's operator[] inserts an empty entry.
    Files contents() const {
        Files files;
        for (std::size_t i = 0; i < flipset_files_count(set); ++i) {
            std::size_t size = 0;
            const unsigned char* data = flipset_files_data(set, i, &size);
            files[flipset_files_name(set, i)] = Bytes(data, data + size);
        }
        return files;
    }
};

// Owns the flipset_animation that split, parse, look or copy hand back through an out-parameter.
// The destructor passes the pointer to flipset_animation_free whatever it holds, including null
// when the call that should have filled it failed.
struct Records {
    flipset_animation* animation = nullptr;
    Records() = default;
    ~Records() {
        flipset_animation_free(animation);
    }
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;
};

// Splits a GIF held in memory: the frame and control files go into files.set, and the records go
// into records.animation. A failed ASSERT returns only from this helper, so the calling test goes
// on and sees the failure in its own checks.
void split(const Bytes& gif, Set& files, Records& records) {
    flipset_report report;
    ASSERT_EQ(0, flipset_split_memory(gif.data(), gif.size(), nullptr, files.set,
                                      &records.animation, &report))
        << report.text;
    ASSERT_NE(nullptr, records.animation);
}

// Assembles a GIF from records and a set of files, then copies the library's buffer into Bytes and
// releases it with flipset_free. When assembly fails, gif stays null and an empty Bytes is
// returned.
Bytes assemble(const flipset_animation* animation, const Set& files,
               const flipset_options* options = nullptr) {
    unsigned char* gif = nullptr;
    std::size_t size = 0;
    flipset_report report;
    EXPECT_EQ(0, flipset_assemble_records(animation, files.set, options, &gif, &size, &report))
        << report.text;
    // Checks for null so no range is built from a null pointer plus size.
    Bytes bytes(gif == nullptr ? nullptr : gif, gif == nullptr ? nullptr : gif + size);
    flipset_free(gif);
    return bytes;
}

// The decoder reads from a path, so the bytes are first written to "decoded.gif" in the current
// TempDir; each call overwrites that file.
DecodedGif decoded(const Bytes& gif) {
    write_file("decoded.gif", gif);
    DecodedGif result = decode_gif("decoded.gif");
    EXPECT_TRUE(result.ok) << result.error;
    return result;
}

// An XMP-like application extension's data: identifier, then a payload.
Bytes application(const std::string& id, const std::string& payload) {
    Bytes data = {static_cast<unsigned char>(id.size())};
    data.insert(data.end(), id.begin(), id.end());
    data.push_back(static_cast<unsigned char>(payload.size()));
    data.insert(data.end(), payload.begin(), payload.end());
    data.push_back(0);
    return data;
}

// A 4x2 animation of two frames whose second draws a transparent 2x1 patch
// over the first, with a comment and an XMP block before the first frame,
// plain text behind the last, and a looping extension when `loop` >= 0.
Bytes animation_with_extensions(int loop) {
    // Left empty when loop is negative, so the GIF then has no looping extension at all.
    Bytes looping;
    if (loop >= 0)
        looping = concat({{0x21, 0xFF, 0x0B}, text_bytes("NETSCAPE2.0"), {0x03, 0x01},
                          word(loop), {0x00}});
    Bytes xmp = concat({{0x21, 0xFF}, application("XMP DataXMP", "<x:xmpmeta/>")});
    // Plain-text extension: label 0x01, a 12-byte header block of ones, a 2-byte sub-block holding
    // "hi", then the terminator.
    Bytes plain = concat({{0x21, 0x01, 0x0C}, Bytes(12, 1), {0x02, 'h', 'i', 0x00}});
    return concat({screen(4, 2, 0x81, 0, 0), color_table_of(4, 5), looping,
                   extension(0xFE, text_bytes("a comment")), xmp,
                   graphic_control(0x04, 10, 0), image_descriptor(0, 0, 4, 2, 0),
                   image_data({0, 1, 2, 3, 3, 2, 1, 0}),
                   graphic_control(0x05, 20, 1), image_descriptor(1, 1, 2, 1, 0x80),
                   color_table_of(2, 9), image_data({1, 0}, 2), plain, {gif_trailer}});
}

// One extension as the records keep it. before counts the frames ahead of it: 0 puts it ahead of
// the first frame, and the frame count puts it behind the last frame. data holds the sub-blocks
// with their terminator. operator== lets EXPECT_EQ compare whole vectors.
struct Extension {
    int label;
    std::size_t before;
    Bytes data;
    bool operator==(const Extension& other) const {
        return label == other.label && before == other.before && data == other.data;
    }
};

// Reads each extension by index and copies its bytes, so the result stays valid after the records
// are freed.
std::vector<Extension> extensions_of(const flipset_animation* animation) {
    std::vector<Extension> all;
    for (std::size_t i = 0; i < flipset_extension_count(animation); ++i) {
        int label = 0;
        std::size_t before = 0;
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        EXPECT_EQ(0, flipset_extension(animation, i, &label, &before, &data, &size));
        all.push_back({label, before, Bytes(data, data + size)});
    }
    return all;
}

// Loop counts 3 and 0 are kept as they are. A GIF without a looping extension gives
// FLIPSET_PLAY_ONCE in the records, and an assembly from those records again writes no looping
// extension. The looping extension itself never shows up among the kept extensions.
TEST(Records, ASplitKeepsTheLoopCountPlayOnceAndExtensions) {
    TempDir dir;
    const struct {
        int loop;          // in the input; -1: no looping extension
        long loop_record;  // in the records
    } cases[] = {{3, 3}, {0, 0}, {-1, FLIPSET_PLAY_ONCE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loop);
        Set files;
        Records records;
        split(animation_with_extensions(c.loop), files, records);
        // Record 0 holds values for the whole animation, such as the loop count and the screen
        // size; frames are records 1 onward.
        EXPECT_EQ(c.loop_record, flipset_get(records.animation, 0, FLIPSET_LOOPCOUNT));
        const std::vector<Extension> kept = {
            {0xFE, 0, concat({{9}, text_bytes("a comment"), {0}})},
            {0xFF, 0, application("XMP DataXMP", "<x:xmpmeta/>")},
            {0x01, 2, concat({{0x0C}, Bytes(12, 1), {0x02, 'h', 'i', 0x00}})},
        };
        EXPECT_EQ(kept, extensions_of(records.animation));

        // Assembled from the records, the GIF says all of it again ...
        Bytes gif = assemble(records.animation, files);
        DecodedGif again = decoded(gif);
        EXPECT_EQ(c.loop, again.loop_count);
        // The assembly writes its own comment after the kept comment, which is why there are two
        // here. The re-split below must leave that second comment out.
        EXPECT_EQ((std::vector<std::string>{"a comment", "\nmade by flipset (https://flipset.example/)\n"}),
                  again.comments);
        EXPECT_EQ(std::vector<std::string>{"XMP DataXMP"}, again.applications);
        // ... and splitting that gives the same records: nothing is added
        // twice, the assembly's own comment included.
        Set files2;
        Records records2;
        split(gif, files2, records2);
        EXPECT_EQ(kept, extensions_of(records2.animation));
        EXPECT_EQ(c.loop_record, flipset_get(records2.animation, 0, FLIPSET_LOOPCOUNT));

        // Left out on request.
        flipset_options options = {};
        // Every call here that passes options first zeroes the struct and sets size, so fields
        // that are not set read as 0.
        options.size = sizeof options;
        options.drop_extensions = 1;
        DecodedGif bare = decoded(assemble(records.animation, files, &options));
        // The single comment left is the assembly's own. The loop count still comes through,
        // because it is held as a record and not as an extension.
        EXPECT_EQ(1u, bare.comments.size());
        EXPECT_TRUE(bare.applications.empty());
        EXPECT_EQ(c.loop, bare.loop_count);
    }
}

// Sets the loop count to 0 and drops extensions, which limits the records to what the control text
// can say. Assembly through the control text must then give the same bytes, for each sample file.
TEST(Records, AssembledFromRecordsIsTheToolsAnimationForTheText) {
    // With the loop count the text can say and no extensions, the records
    // give the very bytes the control text gives.
    TempDir dir;
    for (const char* name : {"gifsicle.gif", "im-bar.gif", "im-dot.gif", "pillow.gif"}) {
        SCOPED_TRACE(name);
        Bytes input = read_file(std::string(FLIPSET_SOURCE_DIR) + "/tests/data/" + name);
        Set files;
        Records records;
        split(input, files, records);
        ASSERT_EQ(0, flipset_set(records.animation, 0, FLIPSET_LOOPCOUNT, 0, nullptr));
        flipset_options options = {};
        options.size = sizeof options;
        options.drop_extensions = 1;
        Bytes from_records = assemble(records.animation, files, &options);
        // The control text of the split is read back from the set under the name "_000_.ctr".
        Bytes control = files.contents()["_000_.ctr"];
        unsigned char* gif = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(0, flipset_assemble_memory(control.data(), control.size(), files.set, nullptr,
                                             &gif, &size, nullptr));
        EXPECT_EQ(Bytes(gif, gif + size), from_records);
        flipset_free(gif);
    }
}

TEST(Records, FactsComeFromTheBlockHeaders) {
    TempDir dir;
    Set files;
    Records records;
    split(animation_with_extensions(0), files, records);
    flipset_animation* a = records.animation;
    EXPECT_EQ(4, flipset_get(a, 0, FLIPSET_SCREEN_WIDTH));
    EXPECT_EQ(2, flipset_get(a, 0, FLIPSET_SCREEN_HEIGHT));
    // Each row lists width, height, own colours, transparent and depends. Frame 1 covers the whole
    // 4x2 screen, uses the global colours and has no transparency. Frame 2 is a 2x1 patch with its
    // own table and a transparent index, so it depends on what frame 1 left behind.
    const std::vector<std::vector<long>> wanted = {{4, 2, 0, 0, 0}, {2, 1, 1, 1, 1}};
    for (std::size_t frame = 1; frame <= 2; ++frame) {
        std::vector<long> facts;
        for (flipset_field field : {FLIPSET_WIDTH, FLIPSET_HEIGHT, FLIPSET_OWN_COLORS,
                                    FLIPSET_TRANSPARENT, FLIPSET_DEPENDS})
            facts.push_back(flipset_get(a, frame, field));
        EXPECT_EQ(wanted[frame - 1], facts) << "frame " << frame;
    }
    // Cleared first (disposal 2 on a frame that covers the screen), the
    // second frame draws over nothing.
    ASSERT_EQ(0, flipset_set(a, 1, FLIPSET_DISPOSAL, 2, nullptr));
    // The depends fact reflects the set disposal at once; no separate call is needed to recompute
    // it.
    EXPECT_EQ(0, flipset_get(a, 2, FLIPSET_DEPENDS));

    // Records of a control text learn the facts from the files.
    Bytes control = files.contents()["_000_.ctr"];
    Records parsed;
    ASSERT_EQ(0, flipset_parse(control.data(), control.size(), &parsed.animation, nullptr));
    // Parsed text knows only names and settings, so width reads -1 until flipset_facts opens the
    // files in the set.
    EXPECT_EQ(-1, flipset_get(parsed.animation, 2, FLIPSET_WIDTH));
    ASSERT_EQ(0, flipset_facts(parsed.animation, files.set, nullptr));
    EXPECT_EQ(2, flipset_get(parsed.animation, 2, FLIPSET_WIDTH));
    EXPECT_EQ(1, flipset_get(parsed.animation, 2, FLIPSET_TRANSPARENT));
    EXPECT_EQ(1, flipset_get(parsed.animation, 2, FLIPSET_DEPENDS));
    EXPECT_EQ(4, flipset_get(parsed.animation, 0, FLIPSET_SCREEN_WIDTH));
}

// Looking at a GIF must give the same records as splitting it, without writing any files. The
// check covers the formatted text, the extensions, and a set of fields on every record.
TEST(Records, ALookGivesTheSplitsRecordsWithoutFiles) {
    TempDir dir;
    std::vector<Bytes> inputs = {animation_with_extensions(7), varied_animation()};
    for (const char* name : {"gifsicle.gif", "im-gradient.gif", "pillow.gif"})
        inputs.push_back(read_file(std::string(FLIPSET_SOURCE_DIR) + "/tests/data/" + name));
    for (const Bytes& input : inputs) {
        Set files;
        Records split_records;
        split(input, files, split_records);
        Records looked;
        flipset_report report;
        ASSERT_EQ(0, flipset_look(input.data(), input.size(), nullptr, &looked.animation, &report));
        char* a = nullptr;
        char* b = nullptr;
        std::size_t a_size = 0, b_size = 0;
        flipset_format(split_records.animation, &a, &a_size, nullptr);
        flipset_format(looked.animation, &b, &b_size, nullptr);
        EXPECT_EQ(std::string(a, a_size), std::string(b, b_size));
        flipset_free(a);
        flipset_free(b);
        EXPECT_EQ(extensions_of(split_records.animation), extensions_of(looked.animation));
        // The loop uses <= because record 0 is the animation and frames run from 1 to the frame
        // count.
        for (std::size_t f = 0; f <= flipset_frame_count(looked.animation); ++f)
            for (flipset_field field : {FLIPSET_LOOPCOUNT, FLIPSET_WIDTH, FLIPSET_HEIGHT,
                                        FLIPSET_OWN_COLORS, FLIPSET_DEPENDS, FLIPSET_SCREEN_WIDTH})
                EXPECT_EQ(flipset_get(split_records.animation, f, field),
                          flipset_get(looked.animation, f, field));
    }
    // A damaged GIF fails the same way.
    Bytes cut = prefix(varied_animation(), 200);
    Records looked;
    flipset_report report;
    EXPECT_EQ(1, flipset_look(cut.data(), cut.size(), nullptr, &looked.animation, &report));
    EXPECT_EQ(nullptr, looked.animation);
    Set files;
    flipset_report split_report;
    // The records out-parameter may be null when only the files are wanted.
    flipset_split_memory(cut.data(), cut.size(), nullptr, files.set, nullptr, &split_report);
    EXPECT_STREQ(split_report.text, report.text);
}

// `count` tiny frames, each a 1x1 image of its own colour index.
Bytes many_frames(int count) {
    Bytes gif = concat({screen(1, 1, 0x81, 0, 0), color_table_of(4, 1)});
    for (int i = 0; i < count; ++i) {
        Bytes frame = concat({graphic_control(0x04, 2, 0), image_descriptor(0, 0, 1, 1, 0),
                              image_data({i % 4})});
        gif.insert(gif.end(), frame.begin(), frame.end());
    }
    gif.push_back(gif_trailer);
    return gif;
}

TEST(Records, ASplitInMemoryTakesAnyNumberOfImages) {
    TempDir dir;
    Bytes input = many_frames(1002);
    Set files;
    Records records;
    split(input, files, records);
    EXPECT_EQ(1002u, flipset_frame_count(records.animation));
    // Names widen past three digits instead of wrapping: _999_, then _1000_, up to _1002_ for
    // frame 1002.
    EXPECT_STREQ("_999_.gif", flipset_get_name(records.animation, 999));
    EXPECT_STREQ("_1000_.gif", flipset_get_name(records.animation, 1000));
    EXPECT_STREQ("_1002_.gif", flipset_get_name(records.animation, 1002));
    EXPECT_NE(static_cast<std::size_t>(-1), flipset_files_find(files.set, "_1002_.gif"));
    DecodedGif again = decoded(assemble(records.animation, files));
    ASSERT_EQ(1002u, again.frames.size());
    // frames is 0-based, so index 1001 is the last frame, built with i = 1001, which gives colour
    // 1001 % 4 = 1.
    EXPECT_EQ(1001 % 4, again.frames[1001].pixels[0]);
    // On files the tool's limit stays: 999 frames and code 27.
    write_file("many.gif", input);
    // flipset_split writes into a folder, so the folder must exist first.
    ASSERT_EQ(0, std::system("mkdir -p out"));
    flipset_report report;
    EXPECT_EQ(1, flipset_split("many.gif", "out", &report));
    EXPECT_EQ(FLIPSET_E_TOO_MANY_PICTURES, report.code);
}

TEST(Records, CheckRefusesWhatAGifCannotHoldNamingTheField) {
    Set files;
    Records records;
    TempDir dir;
    split(animation_with_extensions(0), files, records);
    const struct {
        std::size_t record;
        flipset_field field;
        long value;
        const char* name;
        int code;
    } cases[] = {
        {1, FLIPSET_DELAY, -5, "delay", FLIPSET_E_RANGE},
        {2, FLIPSET_DELAY, 70000, "delay", FLIPSET_E_RANGE},
        {0, FLIPSET_LOOPCOUNT, 65536, "loopcount", FLIPSET_E_RANGE},
        {0, FLIPSET_LOOPCOUNT, -2, "loopcount", FLIPSET_E_RANGE},
        {1, FLIPSET_POSX, -3, "posx", FLIPSET_E_RANGE},
        {2, FLIPSET_POSY, 65536, "posy", FLIPSET_E_RANGE},
        {2, FLIPSET_TRANSPAR, 300, "transpar", FLIPSET_E_RANGE},
        {1, FLIPSET_DISPOSAL, 8, "disposal", FLIPSET_E_RANGE},
        {1, FLIPSET_INPUT, 2, "input", FLIPSET_E_RANGE},
        {0, FLIPSET_SIZEX, 70000, "sizex", FLIPSET_E_RANGE},
        {0, FLIPSET_BACKGROUND, 256, "background", FLIPSET_E_RANGE},
    };
    // Each case changes a fresh copy, so one bad value never carries into the next case. Both
    // check and assembly must name the same field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records copy;
        ASSERT_EQ(0, flipset_animation_copy(records.animation, &copy.animation, nullptr));
        ASSERT_EQ(0, flipset_set(copy.animation, c.record, c.field, c.value, nullptr));
        flipset_report report;
        EXPECT_EQ(1, flipset_check(copy.animation, &report));
        EXPECT_EQ(c.code, report.code);
        EXPECT_EQ(static_cast<long>(c.record), report.record);
        EXPECT_STREQ(c.name, report.field);
        // gif starts non-null, so reading null after the call shows that the refused assembly
        // cleared it.
        unsigned char* gif = reinterpret_cast<unsigned char*>(1);
        std::size_t size = 0;
        EXPECT_EQ(1, flipset_assemble_records(copy.animation, files.set, nullptr, &gif, &size,
                                              &report));
        EXPECT_EQ(nullptr, gif);
        EXPECT_STREQ(c.name, report.field);
    }
    // The extremes that fit are taken.
    ASSERT_EQ(0, flipset_set(records.animation, 2, FLIPSET_DELAY, 65535, nullptr));
    ASSERT_EQ(0, flipset_set(records.animation, 2, FLIPSET_TRANSPAR, -2, nullptr));
    ASSERT_EQ(0, flipset_set(records.animation, 0, FLIPSET_LOOPCOUNT, FLIPSET_PLAY_ONCE, nullptr));
    EXPECT_EQ(0, flipset_check(records.animation, nullptr));
}

TEST(Records, NonsenseCallsAreRefusedOrSafe) {
    TempDir dir;
    // A split of a file of a set into that same set: the input is read from
    // a copy, as the set's own bytes are replaced while it runs.
    std::vector<int> pixels(640 * 640);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<int>((static_cast<std::uint32_t>(i) * 2654435761u) >> 30);
    Bytes big = concat({screen(640, 640, 0x81, 0, 0), color_table_of(4, 2),
                        image_descriptor(0, 0, 640, 640, 0), image_data(pixels, 2, 255),
                        {gif_trailer}});
    ASSERT_GT(big.size(), 128u * 1024u);
    Set files;
    ASSERT_EQ(0, flipset_files_add(files.set, "_001_.gif", big.data(), big.size(), nullptr, nullptr));
    std::size_t size = 0;
    // own points into the set's own storage, and the split replaces that storage's "_001_.gif"
    // while it runs. The decoded result proves that the input was read intact.
    const unsigned char* own = flipset_files_data(files.set, 0, &size);
    flipset_report report;
    EXPECT_EQ(0, flipset_split_memory(own, size, nullptr, files.set, nullptr, &report)) << report.text;
    Bytes frame = files.contents()["_001_.gif"];
    ASSERT_GT(frame.size(), 1000u);
    EXPECT_EQ(pixels, decoded(frame).frames.at(0).pixels);

    // Records a caller got wrong: no records, a record past the last, a
    // field the record has not.
    EXPECT_EQ(1, flipset_check(nullptr, &report));
    EXPECT_EQ(FLIPSET_E_EDIT, report.code);
    Records records;
    // Makes records for one frame, so record 2 lies past the last one. WIDTH is a fact and can't
    // be set on a frame, and DELAY belongs to frames, not to record 0. A get past the end gives 0,
    // and a name past the end gives null.
    ASSERT_EQ(0, flipset_animation_new(1, &records.animation, nullptr));
    EXPECT_EQ(1, flipset_set(records.animation, 2, FLIPSET_DELAY, 5, &report));
    EXPECT_EQ(1, flipset_set(records.animation, 1, FLIPSET_WIDTH, 5, &report));
    EXPECT_EQ(1, flipset_set(records.animation, 0, FLIPSET_DELAY, 5, &report));
    EXPECT_EQ(0, flipset_get(records.animation, 9, FLIPSET_DELAY));
    EXPECT_EQ(nullptr, flipset_get_name(records.animation, 2));
    // Extensions must be sub-blocks, and no graphic control.
    const unsigned char broken[] = {3, 'a', 'b'};
    EXPECT_EQ(1, flipset_extension_add(records.animation, 0xFE, 0, broken, sizeof broken, &report));
    const unsigned char fine[] = {2, 'h', 'i', 0};
    // Label 0xF9 is refused even with well-formed data. before 2 is refused because the animation
    // has one frame. before 1, behind that frame, is accepted, leaving one extension.
    EXPECT_EQ(1, flipset_extension_add(records.animation, 0xF9, 0, fine, sizeof fine, &report));
    EXPECT_EQ(1, flipset_extension_add(records.animation, 0xFE, 2, fine, sizeof fine, &report));
    EXPECT_EQ(0, flipset_extension_add(records.animation, 0xFE, 1, fine, sizeof fine, &report));
    EXPECT_EQ(1u, flipset_extension_count(records.animation));
}

}  // namespace

namespace {

// Logs the arguments of each callback. stop_after is the number of calls to answer 0 before asking
// for a stop; the default, the largest size_t, never stops.
struct Progress {
    std::vector<std::size_t> frames;
    std::vector<std::size_t> bytes;
    std::size_t stop_after = static_cast<std::size_t>(-1);  // calls before asking to stop
};

int note_progress(void* data, std::size_t frames, std::size_t bytes) {
    auto* progress = static_cast<Progress*>(data);
    progress->frames.push_back(frames);
    progress->bytes.push_back(bytes);
    // With stop_after 1, the first call returns 0 and the second returns 1.
    return progress->frames.size() > progress->stop_after ? 1 : 0;
}

TEST(Records, ProgressIsHeardAndAStopEndsTheRunCleanly) {
    TempDir dir;
    Bytes input = many_frames(5);
    Progress heard;
    flipset_options options = {};
    options.size = sizeof options;
    options.progress = note_progress;
    options.progress_data = &heard;
    Set files;
    flipset_report report;
    ASSERT_EQ(0, flipset_split_memory(input.data(), input.size(), &options, files.set, nullptr,
                                      &report));
    // The callback runs once after each frame of the five, with the running count.
    EXPECT_EQ((std::vector<std::size_t>{1, 2, 3, 4, 5}), heard.frames);

    // Asked to stop after the second frame: the split ends with code 37 and
    // leaves what a failure there leaves, the files so far.
    Progress stopping;
    stopping.stop_after = 1;
    options.progress_data = &stopping;
    Set stopped;
    Records records;
    EXPECT_EQ(1, flipset_split_memory(input.data(), input.size(), &options, stopped.set,
                                      &records.animation, &report));
    EXPECT_EQ(FLIPSET_E_STOPPED, report.code);
    EXPECT_STREQ("\nerror in line 1 (37)  stopped\n", report.text);
    // A stopped split hands back no records, but files already written stay: _001_ and _002_ are
    // kept and _003_ is missing.
    EXPECT_EQ(nullptr, records.animation);
    EXPECT_NE(static_cast<std::size_t>(-1), flipset_files_find(stopped.set, "_002_.gif"));
    EXPECT_EQ(static_cast<std::size_t>(-1), flipset_files_find(stopped.set, "_003_.gif"));

    // Within one long frame it is heard every few megabytes, so a stop
    // lands inside the frame.
    std::vector<int> pixels(3000 * 3000, 1);
    Bytes big = concat({screen(3000, 3000, 0x81, 0, 0), color_table_of(4, 2),
                        image_descriptor(0, 0, 3000, 3000, 0), image_data(pixels, 2, 255),
                        {gif_trailer}});
    Progress inside;
    inside.stop_after = 0;
    options.progress_data = &inside;
    Set cut;
    EXPECT_EQ(1, flipset_split_memory(big.data(), big.size(), &options, cut.set, nullptr, &report));
    EXPECT_EQ(FLIPSET_E_STOPPED, report.code);
    ASSERT_EQ(1u, inside.frames.size());
    EXPECT_EQ(0u, inside.frames[0]);
    EXPECT_GE(inside.bytes[0], std::size_t{4} << 20);
    EXPECT_LT(inside.bytes[0], big.size());

    // An assembly asked to stop gives nothing.
    Set parts;
    split(input, parts, records);
    Progress assembling;
    // stop_after 2 stops on the third call, after frames 1 to 3 were heard, and no GIF is handed
    // back.
    assembling.stop_after = 2;
    options.progress_data = &assembling;
    unsigned char* gif = reinterpret_cast<unsigned char*>(1);
    std::size_t size = 0;
    EXPECT_EQ(1, flipset_assemble_records(records.animation, parts.set, &options, &gif, &size,
                                          &report));
    EXPECT_EQ(nullptr, gif);
    EXPECT_EQ(FLIPSET_E_STOPPED, report.code);
    EXPECT_EQ((std::vector<std::size_t>{1, 2, 3}), assembling.frames);
}

// A thread keeps its run's state between calls; a call made from a progress
// callback, inside another, must run on a state of its own and leave the
// outer run's as it was.
struct Nested {
    const Bytes* input = nullptr;
    int inner_status = -1;
    std::size_t inner_files = 0;
};

// Runs a complete split inside each progress call. Each call overwrites the results, so the test
// sees those of the last call. It always returns 0, so the outer run is never stopped.
int split_again(void* data, std::size_t, std::size_t) {
    auto* nested = static_cast<Nested*>(data);
    Set inner;
    flipset_report report;
    nested->inner_status = flipset_split_memory(nested->input->data(), nested->input->size(),
                                                nullptr, inner.set, nullptr, &report);
    nested->inner_files = flipset_files_count(inner.set);
    return 0;
}

// The outer split, which runs nested splits, must match a plain split file for file. Files are
// matched by name through flipset_files_find, not by index.
TEST(Records, ACallFromAProgressCallbackLeavesTheOuterRunAlone) {
    Bytes input = many_frames(3);
    Set plain;
    flipset_report report;
    ASSERT_EQ(0, flipset_split_memory(input.data(), input.size(), nullptr, plain.set, nullptr,
                                      &report));
    Nested nested;
    nested.input = &input;
    flipset_options options = {};
    options.size = sizeof options;
    options.progress = split_again;
    options.progress_data = &nested;
    Set outer;
    ASSERT_EQ(0, flipset_split_memory(input.data(), input.size(), &options, outer.set, nullptr,
                                      &report))
        << report.text;
    EXPECT_EQ(0, nested.inner_status);
    EXPECT_EQ(flipset_files_count(plain.set), nested.inner_files);
    ASSERT_EQ(flipset_files_count(plain.set), flipset_files_count(outer.set));
    for (std::size_t i = 0; i < flipset_files_count(plain.set); ++i) {
        std::size_t plain_size = 0, outer_size = 0;
        const unsigned char* plain_data = flipset_files_data(plain.set, i, &plain_size);
        std::size_t j = flipset_files_find(outer.set, flipset_files_name(plain.set, i));
        ASSERT_NE(static_cast<std::size_t>(-1), j);
        const unsigned char* outer_data = flipset_files_data(outer.set, j, &outer_size);
        EXPECT_EQ(Bytes(plain_data, plain_data + plain_size),
                  Bytes(outer_data, outer_data + outer_size))
            << flipset_files_name(plain.set, i);
    }
}

}  // namespace
