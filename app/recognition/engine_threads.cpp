// The text engine's parallel regions, run inline on the reading thread.
//
// The engine is built with OpenMP. Its runtime (libgomp) is loaded with the
// program and reads OMP_THREAD_LIMIT then, before main() runs, so the program
// cannot limit it through the environment; and even a region kept to one thread
// pays the runtime's team set-up and a futex wake-up at its closing barrier: on
// the screenshot benchmark that was about a sixth of the reading time. The engine
// calls the runtime through the few entry points below. Defined here, in the
// program, they come first in symbol lookup, so each region the engine opens runs
// at once on the thread that opened it: the one thread the recognition worker
// promises, with no runtime in between. Nothing calls into this file, so a
// program gets it only by linking it explicitly (the `pimo_engine_threads` object
// library); every program that reads text does, tests included.

namespace {

// The sections of the innermost region being run, numbered from 1.
struct Sections {
    unsigned next = 0;
    unsigned count = 0;
};
thread_local Sections sections;

}  // namespace

// The names and signatures are the OpenMP runtime's (GNU libgomp's ABI).
extern "C" {

void GOMP_parallel(void (*body)(void*), void* data, unsigned /*threads*/, unsigned /*flags*/) { body(data); }

void GOMP_parallel_sections(void (*body)(void*), void* data, unsigned /*threads*/, unsigned count,
                            unsigned /*flags*/) {
    const Sections outer = sections;
    sections = {1, count};
    body(data);
    sections = outer;
}

// The next section for this thread to run; 0 when every section has run.
unsigned GOMP_sections_next() { return sections.next <= sections.count ? sections.next++ : 0; }

void GOMP_sections_end_nowait() {}

int omp_get_num_threads() { return 1; }

int omp_get_thread_num() { return 0; }

}  // extern "C"
