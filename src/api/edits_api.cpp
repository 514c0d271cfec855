// The C API of the edits.
#include <new>

#include "api/calls.h"
#include "edits/edits.h"
#include "platform/memory/memory_files.h"
#include "records/animation.h"

namespace {

// Runs an edit on records that must be there; out of memory is a report,
// with the records as they were.
template <typename Edit>
int edit_call(flipset_animation* animation, flipset_report* report, Edit edit) {
    // A null animation is refused here, before the edit runs, so every lambda below can
    // dereference it without its own check.
    if (animation == nullptr)
        return refuse_call(report, "no records");
    // The edit writes into this local report. The caller's report is overwritten only once the
    // edit returns without throwing, so a bad_alloc leaves just the out-of-memory report there.
    flipset_report done;
    try {
        edit(done);
    } catch (const std::bad_alloc&) {
        return no_memory_call(report);
    }
    // The report pointer may be null. The status is still returned, so a caller can pass no report
    // and read only the return value.
    if (report != nullptr)
        *report = done;
    // The result is the status the edit itself put in its report, so a refusal made inside the
    // edit comes back through here and not through refuse_call.
    return done.status;
}

}  // namespace

// Any nonzero allow_fast counts as true. The factor reaches edit_retime unchanged.
extern "C" int flipset_retime(flipset_animation* animation, const unsigned char* selection,
                              double factor, int allow_fast, flipset_report* report) {
    return edit_call(animation, report, [&](flipset_report& out) {
        edit_retime(*animation, selection, factor, allow_fast != 0, out);
    });
}

// The rate is given in frames per second rather than as a factor. It is otherwise called the same
// way as flipset_retime.
extern "C" int flipset_set_rate(flipset_animation* animation, const unsigned char* selection,
                                double fps, int allow_fast, flipset_report* report) {
    return edit_call(animation, report, [&](flipset_report& out) {
        edit_set_rate(*animation, selection, fps, allow_fast != 0, out);
    });
}

extern "C" int flipset_set_delay(flipset_animation* animation, const unsigned char* selection,
                                 long delay, flipset_report* report) {
    return edit_call(animation, report,
                     [&](flipset_report& out) { edit_set_delay(*animation, selection, delay, out); });
}

extern "C" int flipset_reverse(flipset_animation* animation, const unsigned char* selection,
                               flipset_report* report) {
    return edit_call(animation, report,
                     [&](flipset_report& out) { edit_reverse(*animation, selection, out); });
}

// Both keep and keep_time are turned into bools by comparing with zero, so any nonzero int sets
// them.
extern "C" int flipset_keep(flipset_animation* animation, const unsigned char* selection, int keep,
                            int keep_time, flipset_report* report) {
    return edit_call(animation, report, [&](flipset_report& out) {
        edit_keep(*animation, selection, keep != 0, keep_time != 0, out);
    });
}

// Takes no selection and passes the whole records to edit_ping_pong.
extern "C" int flipset_ping_pong(flipset_animation* animation, flipset_report* report) {
    return edit_call(animation, report, [&](flipset_report& out) { edit_ping_pong(*animation, out); });
}

extern "C" int flipset_duplicate(flipset_animation* animation, const unsigned char* selection,
                                 flipset_report* report) {
    return edit_call(animation, report,
                     [&](flipset_report& out) { edit_duplicate(*animation, selection, out); });
}

extern "C" int flipset_move(flipset_animation* animation, const unsigned char* selection,
                            std::size_t to, flipset_report* report) {
    return edit_call(animation, report,
                     [&](flipset_report& out) { edit_move(*animation, selection, to, out); });
}

// The files are checked before edit_call. A call with both the animation and the files null
// therefore reports "no files" rather than "no records".
extern "C" int flipset_remove_repeats(flipset_animation* animation, const flipset_files* files,
                                      flipset_report* report) {
    if (files == nullptr)
        return refuse_call(report, "no files");
    return edit_call(animation, report,
                     [&](flipset_report& out) { edit_remove_repeats(*animation, *files, out); });
}

extern "C" int flipset_insert(flipset_animation* animation, flipset_files* files, std::size_t at,
                              const flipset_animation* other, const flipset_files* other_files,
                              int place, flipset_report* report) {
    // All three of the insert's extra inputs must be present. The animation itself is checked
    // afterwards, by edit_call.
    if (files == nullptr || other == nullptr || other_files == nullptr)
        return refuse_call(report, "no files or no animation to insert");
    // The other records are copied into with_facts, so their screen can be filled in without
    // changing the caller's const records. The target animation is filled in place.
    return edit_call(animation, report, [&](flipset_report& out) {
        // Records read from a control text know no screen yet: it is read
        // from their header GIFs.
        flipset_animation with_facts = *other;
        // A negative screen width or height counts as unknown. flipset_facts is given a null
        // report, so its outcome is not reported, and it also rewrites every frame's width,
        // height, own_colors and gif_transparent.
        if (screen_width(*animation) < 0 || screen_height(*animation) < 0)
            flipset_facts(animation, files, nullptr);
        if (screen_width(with_facts) < 0 || screen_height(with_facts) < 0)
            flipset_facts(&with_facts, other_files, nullptr);
        // edit_insert receives the copy that carries the facts, never `other` itself.
        edit_insert(*animation, *files, at, with_facts, *other_files, place, out);
    });
}
