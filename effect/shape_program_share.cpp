#include "effect/shape_program_share.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "fx/gl_platform.h"
#include "fx/process_statics.h"

namespace moravelle {

namespace {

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
};

Table& table() {
    return fx::keptObject<Table>([] { return new Table; });
}

}  // namespace

ShapePrograms* ShapeProgramShare::acquire(bool& made) {
    made = false;
    void* const context = fx::platform::currentContext();
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    if (context)
        for (Entry& e : t.entries)
            if (e.context == context) {
                ++e.users;
                return e.programs.get();
            }
    try {
        Entry e;
        e.context = context;
        e.programs.reset(new ShapePrograms);
        e.users = 1;
        t.entries.reserve(t.entries.size() + 1);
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
            e->programs->release();
            t.entries.erase(e);
            return;
        }
}

int ShapeProgramShare::users(const ShapePrograms* programs) {
    Table& t = table();
    std::lock_guard<std::mutex> hold(t.lock);
    for (const Entry& e : t.entries)
        if (e.programs.get() == programs) return e.users;
    return 0;
}

}  // namespace moravelle
