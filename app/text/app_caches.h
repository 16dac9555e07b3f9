#pragma once
// Caches that hold Qt objects (fonts, glyph runs, pixmaps) must be emptied while
// the application object still exists: Qt's font and pixmap machinery is gone by
// the time ordinary static destructors run.

#include <QCoreApplication>

namespace pimo {

// The calling thread's instance of `Cache`, made on first use. The main thread's
// instance is cleared (`Cache::clear()`) when the application object goes; the
// post routine runs on the main thread, so that is the instance it reaches.
template <class Cache>
Cache& main_thread_cache() {
    thread_local Cache cache;
    static const bool registered = (qAddPostRoutine([] { main_thread_cache<Cache>().clear(); }), true);
    (void)registered;
    return cache;
}

}  // namespace pimo
