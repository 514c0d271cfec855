// The edits in the core: each applied to split records, assembled, decoded
// with giflib and composited frame by frame, against the frames its
// definition gives; and what each edit says about frames that draw over the
// picture before them.
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "flipset.h"
#include "gtest/gtest.h"
#include "support/gif_bytes.h"
#include "support/test_run.h"

namespace {

// Owns one flipset_files set. Copies are deleted because the destructor frees the set, so a copy
// would free it twice.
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
};

// Splits GIF bytes in memory into records in `animation` and frame files in `files`. `files` is
// declared first, so it is built before the split fills it, and it is destroyed after the
// destructor body frees the animation.
struct Split {
    Set files;
    flipset_animation* animation = nullptr;
    explicit Split(const Bytes& gif) {
        flipset_report report;
        EXPECT_EQ(0, flipset_split_memory(gif.data(), gif.size(), nullptr, files.set, &animation,
                                          &report))
            << report.text;
    }
    ~Split() {
        flipset_animation_free(animation);
    }
    Split(const Split&) = delete;
    Split& operator=(const Split&) = delete;
};

// A picture on the screen: 0xRRGGBB per pixel, -1 where nothing is drawn.
using Canvas = std::vector<int>;

// One picture a viewer shows, with its delay in hundredths of a second.
struct Shown {
    Canvas canvas;
    int delay;
};

// What a viewer shows frame by frame: each image drawn over what the frames
// before left, then disposed of as its graphic control says.
std::vector<Shown> composite(const DecodedGif& gif) {
    std::vector<Shown> shown;
    // Every pixel starts at -1, so a pixel no frame has drawn differs from any colour.
    Canvas canvas(static_cast<std::size_t>(gif.width * gif.height), -1);
    for (const DecodedFrame& frame : gif.frames) {
        // Kept for disposal 3, which puts back the picture from before this frame.
        Canvas before = canvas;
        const std::vector<int>& colors =
            frame.local_colors.empty() ? gif.global_colors : frame.local_colors;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                int index = frame.pixels[static_cast<std::size_t>(y * frame.width + x)];
                int sx = frame.left + x, sy = frame.top + y;
                // A transparent index leaves the pixel as the frames before left it. Pixels past
                // the screen's right or bottom edge are clipped.
                if (index == frame.transparent || sx >= gif.width || sy >= gif.height)
                    continue;
                canvas[static_cast<std::size_t>(sy * gif.width + sx)] =
                    colors.at(static_cast<std::size_t>(index));
            }
        // The picture is recorded before disposal, since disposal only affects the frames that
        // follow.
        shown.push_back({canvas, frame.delay});
        // Disposal 2 clears the frame's rectangle, clipped to the screen, and 3 restores `before`.
        // Any other value leaves the drawing in place.
        if (frame.disposal == 2)
            for (int y = frame.top; y < frame.top + frame.height && y < gif.height; ++y)
                for (int x = frame.left; x < frame.left + frame.width && x < gif.width; ++x)
                    canvas[static_cast<std::size_t>(y * gif.width + x)] = -1;
        else if (frame.disposal == 3)
            canvas = before;
    }
    return shown;
}

DecodedGif decode(const Bytes& gif) {
    // The bytes go to decode.gif in the current folder, so callers need a TempDir. Each call
    // overwrites the file.
    write_file("decode.gif", gif);
    DecodedGif decoded = decode_gif("decode.gif");
    EXPECT_TRUE(decoded.ok) << decoded.error;
    return decoded;
}

Bytes assembled(const Split& split) {
    unsigned char* gif = nullptr;
    std::size_t size = 0;
    flipset_report report;
    // The assembly goes to memory. The buffer comes from the library and is released with
    // flipset_free once it has been copied.
    EXPECT_EQ(0, flipset_assemble_records(split.animation, split.files.set, nullptr, &gif, &size,
                                          &report))
        << report.text;
    // A null buffer gives an empty vector without doing arithmetic on a null pointer.
    Bytes bytes(gif == nullptr ? nullptr : gif, gif == nullptr ? nullptr : gif + size);
    flipset_free(gif);
    return bytes;
}

std::vector<long> delays(const flipset_animation* animation) {
    std::vector<long> all;
    // Frames count from 1 to flipset_frame_count. Below, index 0 carries the screen's values.
    for (std::size_t f = 1; f <= flipset_frame_count(animation); ++f)
        all.push_back(flipset_get(animation, f, FLIPSET_DELAY));
    return all;
}

// Four frames that each cover the 4x2 screen, in colours of their own, shown
// 10, 20, 30 and 40 hundredths: no frame depends on another.
Bytes full_frames(std::vector<int> delays = {10, 20, 30, 40}, bool repeat_first = false) {
    // The packed byte 0x81 sets the global colour table with size code 1, which is four colours
    // (12 bytes).
    Bytes gif = concat({screen(4, 2, 0x81, 0, 0), color_table_of(4, 3)});
    for (std::size_t i = 0; i < delays.size(); ++i) {
        // With repeat_first, the second frame takes shade 0 like the first and so draws the same
        // picture.
        int shade = repeat_first && i == 1 ? 0 : static_cast<int>(i);
        std::vector<int> pixels(8);
        // Pixel p of frame i gets index (p + i) % 4, so frame 1 starts 1, 2, 3, 0. Any two
        // different shades differ at every pixel.
        for (int p = 0; p < 8; ++p)
            pixels[static_cast<std::size_t>(p)] = (p + shade) % 4;
        // Packed 0x04 is disposal 1, leave in place, with no transparency. Each frame covers the
        // whole screen anyway.
        Bytes frame = concat({graphic_control(0x04, delays[i], 0), image_descriptor(0, 0, 4, 2, 0),
                              image_data(pixels)});
        gif.insert(gif.end(), frame.begin(), frame.end());
    }
    gif.push_back(gif_trailer);
    return gif;
}

using Edit = std::function<int(flipset_animation*, flipset_files*, flipset_report*)>;

std::vector<unsigned char> selecting(std::size_t count, std::initializer_list<std::size_t> frames) {
    // One flag per frame, counted from 0 here, unlike flipset_get. at() throws for a frame past
    // `count`.
    std::vector<unsigned char> selection(count, 0);
    for (std::size_t frame : frames)
        selection.at(frame) = 1;
    return selection;
}

// `shows` holds 0-based indices into the original's composited frames. `delays` must match both
// the records and the decoded result.
struct EditCase {
    const char* name;
    Edit edit;
    std::vector<std::size_t> shows;  // the original frame each result frame shows
    std::vector<long> delays;
};

TEST(Edits, EachGivesTheFramesItsDefinitionSays) {
    TempDir dir;
    const Bytes input = full_frames();
    Split original(input);
    std::vector<Shown> before = composite(decode(input));
    ASSERT_EQ(4u, before.size());
    // Static, so the lambdas below can use them without capturing, which keeps each lambda
    // convertible to the Edit signature.
    static std::vector<unsigned char> second_third = selecting(4, {1, 2});
    static std::vector<unsigned char> second = selecting(4, {1});
    static std::vector<unsigned char> first = selecting(4, {0});
    static std::vector<unsigned char> first_third = selecting(4, {0, 2});
    static std::vector<unsigned char> last_two = selecting(4, {2, 3});
    // For flipset_keep, the third argument 1 keeps the selection and 0 drops it. The fourth hands
    // a dropped frame's time to its neighbour: dropping frame 1 gives frame 0 10 + 20 = 30, and
    // dropping frame 0 gives frame 1 20 + 10 = 30. At 30 frames a second the running times 3.33,
    // 6.67, 10 and 13.33 round to 3, 7, 10 and 13, so the delays are 3, 4, 3 and 3.
    const EditCase cases[] = {
        {"reverse", [](auto a, auto, auto r) { return flipset_reverse(a, nullptr, r); },
         {3, 2, 1, 0}, {40, 30, 20, 10}},
        {"reverse a selection",
         [](auto a, auto, auto r) { return flipset_reverse(a, second_third.data(), r); },
         {0, 2, 1, 3}, {10, 30, 20, 40}},
        {"drop, keeping the time",
         [](auto a, auto, auto r) { return flipset_keep(a, second.data(), 0, 1, r); },
         {0, 2, 3}, {30, 30, 40}},
        {"drop the first, keeping the time",
         [](auto a, auto, auto r) { return flipset_keep(a, first.data(), 0, 1, r); },
         {1, 2, 3}, {30, 30, 40}},
        {"keep a selection",
         [](auto a, auto, auto r) { return flipset_keep(a, first_third.data(), 1, 0, r); },
         {0, 2}, {10, 30}},
        {"ping-pong", [](auto a, auto, auto r) { return flipset_ping_pong(a, r); },
         {0, 1, 2, 3, 2, 1}, {10, 20, 30, 40, 30, 20}},
        {"duplicate", [](auto a, auto, auto r) { return flipset_duplicate(a, second.data(), r); },
         {0, 1, 1, 2, 3}, {10, 20, 20, 30, 40}},
        {"move to the end", [](auto a, auto, auto r) { return flipset_move(a, first.data(), 4, r); },
         {1, 2, 3, 0}, {20, 30, 40, 10}},
        {"move a block to the front",
         [](auto a, auto, auto r) { return flipset_move(a, last_two.data(), 0, r); },
         {2, 3, 0, 1}, {30, 40, 10, 20}},
        {"twice as fast", [](auto a, auto, auto r) { return flipset_retime(a, nullptr, 2.0, 0, r); },
         {0, 1, 2, 3}, {5, 10, 15, 20}},
        {"30 frames a second",
         [](auto a, auto, auto r) { return flipset_set_rate(a, nullptr, 30.0, 0, r); },
         {0, 1, 2, 3}, {3, 4, 3, 3}},
        {"a delay", [](auto a, auto, auto r) { return flipset_set_delay(a, first.data(), 77, r); },
         {0, 1, 2, 3}, {77, 20, 30, 40}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case splits the input again, so no edit sees another's result.
        Split split(input);
        flipset_report report;
        ASSERT_EQ(0, c.edit(split.animation, split.files.set, &report)) << report.text;
        // Every full frame covers the whole screen, so no reordering makes one draw over a picture
        // it did not expect.
        EXPECT_EQ(0u, report.dependent);
        EXPECT_EQ(c.delays, delays(split.animation));
        std::vector<Shown> after = composite(decode(assembled(split)));
        ASSERT_EQ(c.shows.size(), after.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            // Composited pictures are compared rather than bytes, because an edited assembly may
            // encode the same frames differently.
            EXPECT_EQ(before[c.shows[i]].canvas, after[i].canvas) << "frame " << i;
            EXPECT_EQ(c.delays[i], after[i].delay) << "frame " << i;
        }
    }
}

TEST(Edits, SpeedingUpNeverGoesBelowTwoHundredthsUnlessAsked) {
    TempDir dir;
    const struct {
        double factor;
        int allow_fast;
        std::vector<long> delays;
    } cases[] = {
        {2.0, 0, {2, 2, 2}},
        {2.0, 1, {1, 1, 2}},
        {0.5, 0, {4, 4, 6}},
    };
    for (const auto& c : cases) {
        Split split(full_frames({2, 2, 3}));
        ASSERT_EQ(0, flipset_retime(split.animation, nullptr, c.factor, c.allow_fast, nullptr));
        EXPECT_EQ(c.delays, delays(split.animation)) << c.factor << " " << c.allow_fast;
    }
    // Rounding never adds up: 100 frames of 3 at 1.5 times last 200.
    Split many(full_frames(std::vector<int>(100, 3)));
    ASSERT_EQ(0, flipset_retime(many.animation, nullptr, 1.5, 0, nullptr));
    long total = 0;
    for (long delay : delays(many.animation))
        total += delay;
    // 100 times 3 is 300 hundredths, and 300 / 1.5 = 200.
    EXPECT_EQ(200, total);
}

TEST(Edits, RepeatedFramesGoAndTheirTimeWithThem) {
    TempDir dir;
    // The second frame repeats the first, so it goes and its 20 joins the first's 10. The kept
    // frames keep the names the split gave them.
    Split split(full_frames({10, 20, 30}, true));
    flipset_report report;
    ASSERT_EQ(0, flipset_remove_repeats(split.animation, split.files.set, &report));
    EXPECT_EQ((std::vector<long>{30, 30}), delays(split.animation));
    EXPECT_STREQ("_001_.gif", flipset_get_name(split.animation, 1));
    EXPECT_STREQ("_003_.gif", flipset_get_name(split.animation, 2));
}

TEST(Edits, InsertingPlacesTheOtherOnAClearedGrownScreen) {
    TempDir dir;
    // A 2x1 animation of one frame, inserted behind the 4x2 one.
    Bytes small = concat({screen(2, 1, 0x80, 0, 0), color_table_of(2, 40),
                          graphic_control(0x04, 50, 0), image_descriptor(0, 0, 2, 1, 0),
                          image_data({1, 0}), {gif_trailer}});
    const Bytes big = full_frames();
    std::vector<Shown> big_shown = composite(decode(big));
    std::vector<Shown> small_shown = composite(decode(small));
    for (int place : {FLIPSET_PLACE_TOP_LEFT, FLIPSET_PLACE_CENTRE}) {
        SCOPED_TRACE(place);
        Split first(big);
        Split second(small);
        flipset_report report;
        // Inserted at position 4, behind all four frames. A clearing frame takes 2 of the last
        // frame's 40, giving 38 and 2, before the inserted 50.
        ASSERT_EQ(0, flipset_insert(first.animation, first.files.set, 4, second.animation,
                                    second.files.set, place, &report))
            << report.text;
        // Four frames, the clearing frame, the inserted one.
        ASSERT_EQ(6u, flipset_frame_count(first.animation));
        EXPECT_EQ((std::vector<long>{10, 20, 30, 38, 2, 50}), delays(first.animation));
        DecodedGif result = decode(assembled(first));
        EXPECT_EQ(4, result.width);
        std::vector<Shown> shown = composite(result);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(big_shown[i].canvas, shown[i].canvas) << "frame " << i;
        // The clearing frame leaves the last picture in view for its time.
        EXPECT_EQ(big_shown[3].canvas, shown[4].canvas);
        // Then the small one, alone on the screen, where it was placed.
        Canvas alone(8, -1);
        // Centring 2x1 on 4x2 puts it (4 - 2) / 2 = 1 pixel in and (2 - 1) / 2 = 0 down.
        int dx = place == FLIPSET_PLACE_CENTRE ? 1 : 0;
        alone[static_cast<std::size_t>(dx)] = small_shown[0].canvas[0];
        alone[static_cast<std::size_t>(dx + 1)] = small_shown[0].canvas[1];
        EXPECT_EQ(alone, shown[5].canvas);
        // Its colours went with it, and the first one's files are untouched.
        EXPECT_EQ(colors_of(color_table_of(2, 40)), result.frames[5].local_colors);
        EXPECT_STREQ("_001_.gif", flipset_get_name(first.animation, 1));
        // The inserted frame's file gets a "b_" prefix, so it cannot clash with the first
        // animation's _001_.gif.
        EXPECT_STREQ("b__001_.gif", flipset_get_name(first.animation, 6));
    }
    // The other way round the screen grows, and the small one, which no
    // longer covers it, comes on a cleared screen too.
    Split first(small);
    Split second(big);
    // Inserted at the front, so the small screen grows to the big one's 4x2. That gives 4 + 1 + 1
    // frames.
    ASSERT_EQ(0, flipset_insert(first.animation, first.files.set, 0, second.animation,
                                second.files.set, FLIPSET_PLACE_TOP_LEFT, nullptr));
    DecodedGif grown = decode(assembled(first));
    EXPECT_EQ(4, grown.width);
    EXPECT_EQ(2, grown.height);
    ASSERT_EQ(6u, grown.frames.size());
    std::vector<Shown> shown = composite(grown);
    EXPECT_EQ(big_shown[0].canvas, shown[0].canvas);
    Canvas alone(8, -1);
    alone[0] = small_shown[0].canvas[0];
    alone[1] = small_shown[0].canvas[1];
    EXPECT_EQ(alone, shown[5].canvas);
}

// Records hold any 32-bit position. Centring one past the largest wraps
// around, as the control reader's numbers do, where the sum overflowed an
// int; the check before an assembly then refuses it, as it refused the
// position it came from.
TEST(Edits, CentringAPositionPastTheLargestWrapsAround) {
    const Bytes small = concat({screen(2, 1, 0x80, 0, 0), color_table_of(2, 40),
                                image_descriptor(0, 0, 2, 1, 0), image_data({1, 0}),
                                {gif_trailer}});
    Split first(full_frames());
    Split second(small);
    ASSERT_EQ(0, flipset_set(second.animation, 1, FLIPSET_POSX, 2147483647L, nullptr));
    ASSERT_EQ(0, flipset_set(second.animation, 1, FLIPSET_POSY, -2147483647L - 1, nullptr));
    ASSERT_EQ(0, flipset_insert(first.animation, first.files.set, 4, second.animation,
                                second.files.set, FLIPSET_PLACE_CENTRE, nullptr));
    // The 4x2 screen centres the 2x1 one one pixel in and none down.
    std::size_t inserted = flipset_frame_count(first.animation);
    // 2147483647 + 1 wraps to -2147483648. POSY stays at -2147483648 because it is moved 0 down.
    EXPECT_EQ(-2147483647L - 1, flipset_get(first.animation, inserted, FLIPSET_POSX));
    EXPECT_EQ(-2147483647L - 1, flipset_get(first.animation, inserted, FLIPSET_POSY));
    flipset_report report;
    EXPECT_NE(0, flipset_check(first.animation, &report));
}

// The clearing frame is written code by code, without an encoder: giflib
// reads it as the whole screen in its transparent colour, for screens whose
// codes fill the sub-blocks unevenly and fill a decoder's table of 4,096
// codes once (3000 x 3000) and twice (65535 x 260).
TEST(Edits, TheClearingFrameDecodesToATransparentScreenOfAnySize) {
    TempDir dir;
    const Bytes small = concat({screen(2, 1, 0x80, 0, 0), color_table_of(2, 40),
                                image_descriptor(0, 0, 2, 1, 0), image_data({1, 0}),
                                {gif_trailer}});
    for (auto [wide, high] : std::vector<std::pair<int, int>>{
             {3, 1}, {2, 65535}, {4097, 1}, {3000, 3000}, {65535, 260}}) {
        SCOPED_TRACE(std::to_string(wide) + "x" + std::to_string(high));
        Split first(small);
        Split second(small);
        // Frame 0 holds the screen's values. Enlarging the small screen forces a clearing frame as
        // big as the new screen.
        ASSERT_EQ(0, flipset_set(first.animation, 0, FLIPSET_SIZEX, wide, nullptr));
        ASSERT_EQ(0, flipset_set(first.animation, 0, FLIPSET_SIZEY, high, nullptr));
        ASSERT_EQ(0, flipset_insert(first.animation, first.files.set, 1, second.animation,
                                    second.files.set, FLIPSET_PLACE_TOP_LEFT, nullptr));
        ASSERT_EQ(3u, flipset_frame_count(first.animation));
        DecodedGif result = decode(assembled(first));
        ASSERT_EQ(3u, result.frames.size());
        const DecodedFrame& clearing = result.frames[1];
        // The clearing frame must sit at 0,0, cover the whole screen and use disposal 2, so
        // nothing it draws stays for the frame after it.
        EXPECT_EQ(0, clearing.left + clearing.top);
        EXPECT_EQ(wide, clearing.width);
        EXPECT_EQ(high, clearing.height);
        EXPECT_EQ(2, clearing.disposal);
        ASSERT_GE(clearing.transparent, 0);
        ASSERT_EQ(static_cast<std::size_t>(wide) * static_cast<std::size_t>(high), clearing.pixels.size());
        std::size_t others = 0;
        for (int pixel : clearing.pixels)
            others += pixel != clearing.transparent;
        EXPECT_EQ(0u, others);
    }
}

TEST(Edits, ReorderingFramesThatDrawOverOthersIsSaid) {
    TempDir dir;
    // Fixtures from tests/data, written by several encoders. FLIPSET_DEPENDS is 1 for a frame that
    // draws over the picture before it.
    for (const char* name : {"gifsicle.gif", "im-dot.gif", "pillow.gif", "im-bar.gif"}) {
        SCOPED_TRACE(name);
        Bytes input = read_file(std::string(FLIPSET_SOURCE_DIR) + "/tests/data/" + name);
        Split split(input);
        std::size_t count = flipset_frame_count(split.animation);
        std::size_t depending = 0;
        for (std::size_t f = 1; f <= count; ++f)
            depending += flipset_get(split.animation, f, FLIPSET_DEPENDS) == 1 ? 1u : 0u;
        flipset_report report;
        ASSERT_EQ(0, flipset_reverse(split.animation, nullptr, &report));
        // Reversed, a frame that drew over the one before now draws over
        // the one that came after it.
        EXPECT_EQ(depending > 0, report.dependent > 0) << depending;
        // Timing alone never breaks a picture.
        ASSERT_EQ(0, flipset_retime(split.animation, nullptr, 3.0, 0, &report));
        EXPECT_EQ(0u, report.dependent);
        // Whatever the edit, the result assembles and decodes.
        ASSERT_EQ(0, flipset_ping_pong(split.animation, &report));
        DecodedGif result = decode(assembled(split));
        // Ping-pong returns without repeating either end, giving 2n - 2 frames. A single frame
        // stays one.
        EXPECT_EQ(count == 1 ? 1 : 2 * count - 2, result.frames.size());
    }
    // The fixture with a transparent patch over the first frame.
    Bytes patch = concat({screen(4, 2, 0x81, 0, 0), color_table_of(4, 5),
                          graphic_control(0x04, 10, 0), image_descriptor(0, 0, 4, 2, 0),
                          image_data({0, 1, 2, 3, 3, 2, 1, 0}), graphic_control(0x05, 20, 1),
                          image_descriptor(1, 1, 2, 1, 0), image_data({1, 0}), {gif_trailer}});
    Split split(patch);
    flipset_report report;
    std::vector<unsigned char> first = selecting(2, {0});
    // Dropping the first frame leaves the patch drawing over nothing. It becomes record 1, which
    // report.record names.
    ASSERT_EQ(0, flipset_keep(split.animation, first.data(), 0, 1, &report));
    EXPECT_EQ(1u, report.dependent);
    EXPECT_EQ(1, report.record);
}

TEST(Edits, ArgumentsThatDoNotFitLeaveTheRecordsAsTheyWere) {
    TempDir dir;
    // The first delay is 1000, so 0.01 times as fast gives 100000, past the 65535 a delay can
    // hold.
    Split split(full_frames({1000, 20, 30, 40}));
    std::vector<unsigned char> all = selecting(4, {0, 1, 2, 3});
    std::vector<unsigned char> first = selecting(4, {0});
    const struct {
        const char* name;
        std::function<int(flipset_report*)> edit;
        int code;
    } cases[] = {
        {"factor 0", [&](auto r) { return flipset_retime(split.animation, nullptr, 0.0, 0, r); },
         FLIPSET_E_EDIT},
        {"slower past 65535",
         [&](auto r) { return flipset_retime(split.animation, nullptr, 0.01, 0, r); },
         FLIPSET_E_RANGE},
        {"no frame left",
         [&](auto r) { return flipset_keep(split.animation, all.data(), 0, 0, r); },
         FLIPSET_E_EDIT},
        {"delay 70000",
         [&](auto r) { return flipset_set_delay(split.animation, nullptr, 70000, r); },
         FLIPSET_E_RANGE},
        {"move before a moved frame",
         [&](auto r) { return flipset_move(split.animation, first.data(), 0, r); }, FLIPSET_E_EDIT},
        {"move past the end",
         [&](auto r) { return flipset_move(split.animation, first.data(), 9, r); }, FLIPSET_E_EDIT},
        {"frame rate 0",
         [&](auto r) { return flipset_set_rate(split.animation, nullptr, 0.0, 0, r); },
         FLIPSET_E_EDIT},
    };
    // Each refused edit returns 1 and sets report.code, and the delays show the records are
    // unchanged. The same split is used by all cases, so a partial change would show in the next
    // one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flipset_report report;
        EXPECT_EQ(1, c.edit(&report));
        EXPECT_EQ(c.code, report.code) << report.text;
        EXPECT_EQ((std::vector<long>{1000, 20, 30, 40}), delays(split.animation));
    }
    flipset_report report;
    // A null animation is refused with FLIPSET_E_EDIT, like the other edit failures.
    EXPECT_EQ(1, flipset_reverse(nullptr, nullptr, &report));
    EXPECT_EQ(FLIPSET_E_EDIT, report.code);
}

}  // namespace
