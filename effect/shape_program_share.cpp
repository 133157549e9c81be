#include "effect/shape_program_share.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "fx/gl_platform.h"
#include "fx/process_statics.h"

namespace moravelle {

namespace {

// Contexts whose builds are kept without an instance, at most: a host that
// makes many contexts one after another leaves no long list behind.
constexpr std::size_t kMostKept = 16;

struct Entry {
    void* context = nullptr;  // null: one instance's own builds
    std::unique_ptr<ShapePrograms> programs;
    int users = 0;
};

// Instances come and go on the host's threads, each with its own context
// current; a frame never looks here.
struct Table {
    std::mutex lock;
    std::vector<Entry> entries;
    unsigned long serial = 0;
};

Table& table() {
    return fx::keptObject<Table>([] { return new Table; });
}

// A label no other program carries: the table's address tells this loaded
// copy of the library from another, the serial one set of builds from the next.
void labelNew(Table& t, ShapePrograms& programs) {
    char text[ShapePrograms::kLabelSize];
    std::snprintf(text, sizeof text, "Qivora Moravelle shapes %p/%lu", static_cast<void*>(&t), ++t.serial);
    programs.labelBuilds(text);
}

// Forgets the oldest kept builds of other contexts beyond kMostKept.
void trimKept(Table& t, void* current) {
    std::size_t kept = 0;
    for (const Entry& e : t.entries) kept += e.users == 0;
    for (auto e = t.entries.begin(); kept > kMostKept && e != t.entries.end();) {
        if (e->users == 0 && e->context != current) {
            e = t.entries.erase(e);
            --kept;
        } else {
            ++e;
        }
    }
}

}  // namespace

ShapePrograms* ShapeProgramShare::acquire(bool& made) {
    made = false;
    void* const context = fx::platform::currentContext();
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    if (context)
        for (auto e = t.entries.begin(); e != t.entries.end(); ++e) {
            if (e->context != context) continue;
            if (e->users > 0 || e->programs->stillOurs()) {
                ++e->users;
                return e->programs.get();
            }
            // Kept for a context that is gone: the names are not ours to delete.
            t.entries.erase(e);
            break;
        }
    try {
        Entry e;
        e.context = context;
        e.programs.reset(new ShapePrograms);
        e.users = 1;
        t.entries.reserve(t.entries.size() + 1);
        if (context) labelNew(t, *e.programs);
        if (!e.programs->build()) return nullptr;
        t.entries.push_back(std::move(e));
        made = true;
        return t.entries.back().programs.get();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ShapeProgramShare::release(ShapePrograms* programs) {
    if (!programs) return;
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto e = t.entries.begin(); e != t.entries.end(); ++e)
        if (e->programs.get() == programs) {
            if (--e->users > 0) return;
            // Deleting the builds frees their compiled code, which costs a
            // processor renderer about a millisecond of the host's frame.
            if (e->programs->labelled()) {
                if (e->programs->stillOurs()) {
                    trimKept(t, e->context);
                    return;
                }
                // The names are no longer ours to delete.
                t.entries.erase(e);
                return;
            }
            e->programs->release();
            t.entries.erase(e);
            return;
        }
}

void ShapeProgramShare::releaseKept() {
    void* const context = fx::platform::currentContext();
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    for (auto e = t.entries.begin(); e != t.entries.end();) {
        if (e->users > 0) {
            ++e;
            continue;
        }
        if (context && e->context == context && e->programs->stillOurs()) e->programs->release();
        e = t.entries.erase(e);
    }
}

int ShapeProgramShare::users(const ShapePrograms* programs) {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    for (const Entry& e : t.entries)
        if (e.programs.get() == programs) return e.users;
    return 0;
}

bool ShapeProgramShare::keepsBuildsHere() {
    void* const context = fx::platform::currentContext();
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    for (const Entry& e : t.entries)
        if (context && e.context == context && e.users == 0) return true;
    return false;
}

}  // namespace moravelle
