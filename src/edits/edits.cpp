// The edits on records.
#include "edits/edits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "edits/clear_frame.h"
#include "run/report.h"
#include "platform/memory/memory_files.h"

namespace {

constexpr long no_frame = -1;
constexpr long added_frame = -2;  // a frame an edit made, drawn over nothing of the user's
constexpr long max_delay = 65535;

bool selected(Selection selection, std::size_t index) {
    return selection == nullptr || selection[index] != 0;
}

// A position moved by `by`, wrapping around in 32 bits as the control
// reader's numbers do: records hold any 32-bit value, and a sum past the
// largest must not overflow. A GIF cannot hold such a position either way;
// the check before an assembly refuses it.
std::int32_t moved_by(std::int32_t position, int by) {
    return to_int32(static_cast<std::uint32_t>(position) + static_cast<std::uint32_t>(by));
}

// The frames an edit leaves, each with the frame of the records before the
// edit it came from (`origin`): the old frame's index, or for the frames of
// another animation the old frame count plus their index there.
struct Edited {
    std::vector<FrameRecord> frames;
    std::vector<long> origin;

    // Room for the frames the edit will leave, at most `expected`: grown
    // frame by frame, thousands of frames were copied a dozen times over.
    explicit Edited(std::size_t expected) {
        frames.reserve(expected);
        origin.reserve(expected);
    }

    void add(const FrameRecord& frame, long from) {
        frames.push_back(frame);
        origin.push_back(from);
    }
};

// The frame that stood before `origin` in its own animation: what it was
// drawn over.
long old_predecessor(long origin, long old_count) {
    if (origin < 0)
        return no_frame;
    if (origin < old_count)
        return origin == 0 ? no_frame : origin - 1;
    return origin == old_count ? no_frame : origin - 1;
}

// The place an extension that stood before old frame `before` takes: before
// the first frame that came from that frame or one behind it.
std::size_t new_place(const Edited& edited, std::size_t before, long limit) {
    if (static_cast<long>(before) >= limit)
        return edited.frames.size();
    for (std::size_t i = 0; i < edited.origin.size(); ++i)
        if (edited.origin[i] >= static_cast<long>(before) && edited.origin[i] < limit)
            return i;
    return edited.frames.size();
}

// Puts the edited frames in place, moves the extensions with the frames
// they stood before, and reports the frames that depend on the picture before
// them and now follow another one.
void finish(flipset_animation& animation, Edited& edited, flipset_report& report) {
    long old_count = static_cast<long>(animation.frames.size());
    std::vector<int> depended = dependencies(animation);
    for (KeptExtension& extension : animation.extensions)
        extension.before = new_place(edited, extension.before, old_count);
    std::stable_sort(animation.extensions.begin(), animation.extensions.end(),
                     [](const KeptExtension& a, const KeptExtension& b) { return a.before < b.before; });
    animation.frames = std::move(edited.frames);
    animation.depends_known = false;

    report_done(report);
    std::vector<int> depends = dependencies(animation);
    for (std::size_t i = 0; i < animation.frames.size(); ++i) {
        long origin = edited.origin[i];
        bool drew_over = origin >= 0 && origin < old_count &&
                         depended[static_cast<std::size_t>(origin)] == 1;
        if ((depends[i] != 1 && !drew_over) || origin == added_frame)
            continue;
        long now_before = i == 0 ? no_frame : edited.origin[i - 1];
        if (now_before == old_predecessor(edited.origin[i], old_count))
            continue;
        if (report.dependent == 0)
            report.record = static_cast<long>(i + 1);
        report.dependent += 1;
    }
}

// Every frame as it was, for edits that change values only, or add up to
// `more` frames behind them.
Edited unchanged(const flipset_animation& animation, std::size_t more = 0) {
    Edited edited(animation.frames.size() + more);
    for (std::size_t i = 0; i < animation.frames.size(); ++i)
        edited.add(animation.frames[i], static_cast<long>(i));
    return edited;
}

bool refuse_delay(flipset_report& report, std::size_t index, long delay) {
    char why[64];
    std::snprintf(why, sizeof why, "%ld is not 0 to 65535", delay);
    refuse_record(report, FLIPSET_E_RANGE, index + 1, "delay", why);
    return false;
}

// New delays for the selected frames from a running time: the n-th selected
// frame ends at `ends(n)` hundredths after the first began, rounded, so the
// rounding never adds up. A delay of 2 or more (or any, for a frame rate)
// never goes below 2 unless fast delays are allowed.
template <typename Ends>
bool set_times(flipset_animation& animation, Selection selection, bool allow_fast, bool every,
               Ends ends, flipset_report& report) {
    Edited edited = unchanged(animation);
    long before = 0;  // where the frame before ended, as written
    std::size_t n = 0;
    for (std::size_t i = 0; i < edited.frames.size(); ++i) {
        if (!selected(selection, i))
            continue;
        FrameRecord& frame = edited.frames[i];
        double end = ends(n, frame.delay);
        n += 1;
        if (!every && frame.delay < 2)
            continue;  // browsers play these as they like; there is nothing to scale
        if (!std::isfinite(end) || end > 4.0e9)
            return refuse_delay(report, i, 65536);
        long delay = std::lround(end) - before;
        if (delay < 2 && !allow_fast)
            delay = 2;
        if (delay < 0)
            delay = 0;
        if (delay > max_delay)
            return refuse_delay(report, i, delay);
        before += delay;
        frame.delay = static_cast<std::int32_t>(delay);
    }
    finish(animation, edited, report);
    return true;
}

}  // namespace

bool edit_retime(flipset_animation& animation, Selection selection, double factor, bool allow_fast,
            flipset_report& report) {
    if (!(factor > 0) || !std::isfinite(factor)) {
        refuse_edit(report, "the factor must be a number above 0");
        return false;
    }
    double elapsed = 0;  // the old running time of the frames scaled so far
    return set_times(animation, selection, allow_fast, false,
                     [&](std::size_t, std::int32_t delay) {
                         if (delay >= 2)
                             elapsed += delay;
                         return elapsed / factor;
                     },
                     report);
}

bool edit_set_rate(flipset_animation& animation, Selection selection, double fps, bool allow_fast,
              flipset_report& report) {
    if (!(fps > 0) || !std::isfinite(fps)) {
        refuse_edit(report, "the frame rate must be a number above 0");
        return false;
    }
    return set_times(animation, selection, allow_fast, true,
                     [&](std::size_t n, std::int32_t) { return static_cast<double>(n + 1) * 100.0 / fps; },
                     report);
}

bool edit_set_delay(flipset_animation& animation, Selection selection, long delay,
               flipset_report& report) {
    if (delay < 0 || delay > max_delay) {
        char why[64];
        std::snprintf(why, sizeof why, "%ld is not 0 to 65535", delay);
        refuse_record(report, FLIPSET_E_RANGE, 0, "delay", why);
        report.record = -1;
        return false;
    }
    Edited edited = unchanged(animation);
    for (std::size_t i = 0; i < edited.frames.size(); ++i)
        if (selected(selection, i))
            edited.frames[i].delay = static_cast<std::int32_t>(delay);
    finish(animation, edited, report);
    return true;
}

bool edit_reverse(flipset_animation& animation, Selection selection, flipset_report& report) {
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < animation.frames.size(); ++i)
        if (selected(selection, i))
            chosen.push_back(i);
    Edited edited = unchanged(animation);
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        std::size_t from = chosen[chosen.size() - 1 - k];
        edited.frames[chosen[k]] = animation.frames[from];
        edited.origin[chosen[k]] = static_cast<long>(from);
    }
    finish(animation, edited, report);
    return true;
}

bool edit_keep(flipset_animation& animation, Selection selection, bool keep_selected, bool keep_time,
          flipset_report& report) {
    Edited edited(animation.frames.size());
    long carried = 0;  // time of left-out frames before the first kept one
    for (std::size_t i = 0; i < animation.frames.size(); ++i) {
        const FrameRecord& frame = animation.frames[i];
        if (selected(selection, i) == keep_selected) {
            edited.add(frame, static_cast<long>(i));
            continue;
        }
        if (!keep_time)
            continue;
        if (edited.frames.empty()) {
            carried += frame.delay;
            continue;
        }
        long sum = static_cast<long>(edited.frames.back().delay) + frame.delay;
        if (sum > max_delay)
            return refuse_delay(report, static_cast<std::size_t>(edited.origin.back()), sum);
        edited.frames.back().delay = static_cast<std::int32_t>(sum);
    }
    if (edited.frames.empty()) {
        refuse_edit(report, "it would leave no frame");
        return false;
    }
    if (carried != 0) {
        long sum = static_cast<long>(edited.frames.front().delay) + carried;
        if (sum > max_delay)
            return refuse_delay(report, static_cast<std::size_t>(edited.origin.front()), sum);
        edited.frames.front().delay = static_cast<std::int32_t>(sum);
    }
    finish(animation, edited, report);
    return true;
}

bool edit_ping_pong(flipset_animation& animation, flipset_report& report) {
    Edited edited = unchanged(animation, animation.frames.size());
    for (std::size_t i = animation.frames.size(); i-- > 2;)
        edited.add(animation.frames[i - 1], static_cast<long>(i - 1));
    finish(animation, edited, report);
    return true;
}

bool edit_duplicate(flipset_animation& animation, Selection selection, flipset_report& report) {
    Edited edited(animation.frames.size() * 2);
    for (std::size_t i = 0; i < animation.frames.size(); ++i) {
        edited.add(animation.frames[i], static_cast<long>(i));
        if (selected(selection, i))
            edited.add(animation.frames[i], static_cast<long>(i));
    }
    finish(animation, edited, report);
    return true;
}

bool edit_move(flipset_animation& animation, Selection selection, std::size_t to,
          flipset_report& report) {
    std::size_t count = animation.frames.size();
    if (to > count || (to < count && selected(selection, to))) {
        refuse_edit(report, "the frames can only go before a frame not moved, or to the end");
        return false;
    }
    Edited moved(count);
    for (std::size_t i = 0; i < count; ++i)
        if (selected(selection, i))
            moved.add(animation.frames[i], static_cast<long>(i));
    Edited edited(count);
    for (std::size_t i = 0; i <= count; ++i) {
        if (i == to)
            for (std::size_t k = 0; k < moved.frames.size(); ++k)
                edited.add(moved.frames[k], moved.origin[k]);
        if (i < count && !selected(selection, i))
            edited.add(animation.frames[i], static_cast<long>(i));
    }
    finish(animation, edited, report);
    return true;
}

namespace {

bool same_file(const flipset_files& files, const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    const flipset_files::Entry* first = find_entry(&files, a.c_str());
    const flipset_files::Entry* second = find_entry(&files, b.c_str());
    return first != nullptr && second != nullptr && first->size == second->size &&
           std::memcmp(first->data, second->data, first->size) == 0;
}

// Whether `frame` shows the very picture `before` showed and leaves the
// screen as it did: the same image at the same place with the same settings.
// Drawn again over itself it changes nothing, except where the frame before
// cleared its place (disposal 2) and the frame lets what is under it show.
bool repeats(const flipset_animation& animation, const flipset_files& files,
             const FrameRecord& before, const FrameRecord& frame) {
    bool transparent = frame.transpar >= 0 || (frame.transpar == -1 && frame.gif_transparent != 0);
    (void)animation;
    return frame.posx == before.posx && frame.posy == before.posy &&
           frame.localcolor == before.localcolor && frame.disposal == before.disposal &&
           frame.input == before.input && frame.transpar == before.transpar &&
           !((frame.disposal & 7) == 2 && transparent) &&
           same_file(files, before.filename, frame.filename);
}

}  // namespace

bool edit_remove_repeats(flipset_animation& animation, const flipset_files& files,
                    flipset_report& report) {
    Edited edited(animation.frames.size());
    for (std::size_t i = 0; i < animation.frames.size(); ++i) {
        const FrameRecord& frame = animation.frames[i];
        if (!edited.frames.empty() && repeats(animation, files, edited.frames.back(), frame)) {
            long sum = static_cast<long>(edited.frames.back().delay) + frame.delay;
            if (sum <= max_delay) {
                edited.frames.back().delay = static_cast<std::int32_t>(sum);
                continue;
            }
        }
        edited.add(frame, static_cast<long>(i));
    }
    finish(animation, edited, report);
    return true;
}

namespace {

// A prefix for the other animation's names that none of `files` has
// with it: "b_", "c_", ..., then "x2_", "x3_", ...
std::string free_prefix(const flipset_files& files, const flipset_animation& other,
                        const std::string& clear_name) {
    for (int n = 0;; ++n) {
        std::string prefix = n < 25 ? std::string(1, static_cast<char>('b' + n)) + "_"
                                    : "x" + std::to_string(n - 23) + "_";
        bool free = find_entry(&files, (prefix + clear_name).c_str()) == nullptr;
        for (const FrameRecord& frame : other.frames)
            free = free && find_entry(&files, (prefix + frame.filename).c_str()) == nullptr;
        if (free)
            return prefix;
    }
}

bool add_file(flipset_files& files, const std::string& name, const unsigned char* data,
              std::size_t size) {
    auto* copy = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (copy == nullptr)
        throw std::bad_alloc();
    if (size != 0)
        std::memcpy(copy, data, size);
    if (!put_entry(&files, name.c_str(), copy, size))
        throw std::bad_alloc();
    return true;
}

// Adds a frame that clears the screen before frame `index` of `edited` when
// that frame would draw over what the frames before it left: a transparent
// image of the screen's size, disposed of by clearing. It shows the picture
// before it on for two hundredths, taken from the frame before where it has
// them to give. Returns whether it was added.
bool add_clearing_frame(Edited& edited, const flipset_animation& screen, std::size_t index,
                        const std::string& name, int width, int height) {
    if (index == 0 || index >= edited.frames.size())
        return false;
    flipset_animation trial = screen;
    trial.frames = edited.frames;
    if (dependencies(trial)[index] != 1)
        return false;
    FrameRecord clear;
    clear.filename = name;
    clear.localcolor = 1;
    clear.disposal = 2;
    clear.transpar = -1;  // its own GIF marks its one colour transparent
    clear.width = width;
    clear.height = height;
    clear.own_colors = 1;
    clear.gif_transparent = 1;
    clear.delay = 2;
    FrameRecord& before = edited.frames[index - 1];
    if (before.delay >= 4)
        before.delay -= 2;
    edited.frames.insert(edited.frames.begin() + static_cast<std::ptrdiff_t>(index), clear);
    edited.origin.insert(edited.origin.begin() + static_cast<std::ptrdiff_t>(index), added_frame);
    return true;
}

}  // namespace

bool edit_insert(flipset_animation& animation, flipset_files& files, std::size_t at,
            const flipset_animation& other, const flipset_files& other_files, int place,
            flipset_report& report) {
    std::size_t count = animation.frames.size();
    if (at > count || (place != FLIPSET_PLACE_TOP_LEFT && place != FLIPSET_PLACE_CENTRE)) {
        refuse_edit(report, "the place is past the last frame, or no placement");
        return false;
    }
    int width = screen_width(animation);
    int height = screen_height(animation);
    int other_width = screen_width(other);
    int other_height = screen_height(other);
    if (width < 0 || height < 0 || other_width < 0 || other_height < 0) {
        refuse_edit(report, "a screen's size is not known: its header GIF is missing");
        return false;
    }
    for (const FrameRecord& frame : other.frames)
        if (find_entry(&other_files, frame.filename.c_str()) == nullptr) {
            refuse_edit(report, "a frame file of the inserted animation is missing");
            return false;
        }
    const std::string clear_name = "_clear_.gif";
    std::string prefix = free_prefix(files, other, clear_name);
    for (const FrameRecord& frame : other.frames)
        if (!is_control_name(prefix + frame.filename)) {
            refuse_edit(report, "a renamed frame file would be too long for a control file");
            return false;
        }

    // The screen grows to hold both; a size the header keeps stays kept.
    flipset_animation grown = animation;
    int wide = std::max(width, other_width);
    int high = std::max(height, other_height);
    if (wide != width)
        grown.sizex = wide;
    if (high != height)
        grown.sizey = high;
    int dx = place == FLIPSET_PLACE_CENTRE ? (wide - other_width) / 2 : 0;
    int dy = place == FLIPSET_PLACE_CENTRE ? (high - other_height) / 2 : 0;

    long old_count = static_cast<long>(count);
    // The frames of both, and up to two clearing frames.
    Edited edited(count + other.frames.size() + 2);
    for (std::size_t i = 0; i < at; ++i)
        edited.add(animation.frames[i], static_cast<long>(i));
    std::size_t first_inserted = edited.frames.size();
    for (std::size_t j = 0; j < other.frames.size(); ++j) {
        FrameRecord frame = other.frames[j];
        frame.filename = prefix + frame.filename;
        frame.localcolor = 1;  // its colours go with it: the screen's are the first one's
        frame.own_colors = 1;
        frame.posx = moved_by(frame.posx, dx);
        frame.posy = moved_by(frame.posy, dy);
        frame.line = 0;
        edited.add(frame, old_count + static_cast<long>(j));
    }
    for (std::size_t i = at; i < count; ++i)
        edited.add(animation.frames[i], static_cast<long>(i));

    // Would the picture before show through the inserted frames, or the
    // inserted ones through the frames behind them? Then the screen is
    // cleared first, by a frame of its own. Behind the block first, so the
    // place in front of it stays where it is.
    std::size_t after_block = first_inserted + other.frames.size();
    bool clearing_after = add_clearing_frame(edited, grown, after_block, prefix + clear_name, wide, high);
    bool clearing = !other.frames.empty() &&
                    add_clearing_frame(edited, grown, first_inserted, prefix + clear_name, wide, high);

    // The other's extensions go in with its frames; those behind its last
    // frame, behind the last inserted one.
    std::size_t shift = first_inserted + (clearing ? 1 : 0);
    std::vector<KeptExtension> inserted;
    for (const KeptExtension& extension : other.extensions) {
        KeptExtension moved = extension;
        moved.before = std::min(extension.before, other.frames.size()) + shift;
        inserted.push_back(moved);
    }

    // The files last, once nothing can be refused.
    for (const FrameRecord& frame : other.frames) {
        const flipset_files::Entry* entry = find_entry(&other_files, frame.filename.c_str());
        if (find_entry(&files, (prefix + frame.filename).c_str()) == nullptr)
            add_file(files, prefix + frame.filename, entry->data, entry->size);
    }
    if (clearing || clearing_after) {
        std::vector<unsigned char> gif = clear_frame_gif(wide, high);
        add_file(files, prefix + clear_name, gif.data(), gif.size());
    }

    std::vector<KeptExtension> extensions = animation.extensions;
    animation = std::move(grown);
    animation.extensions = std::move(extensions);
    Edited placed = std::move(edited);
    // Extensions of the first animation move with its frames; then the
    // other's join them at their places.
    finish(animation, placed, report);
    for (KeptExtension& extension : inserted) {
        auto spot = std::upper_bound(animation.extensions.begin(), animation.extensions.end(),
                                     extension.before,
                                     [](std::size_t p, const KeptExtension& k) { return p < k.before; });
        animation.extensions.insert(spot, std::move(extension));
    }
    return true;
}
