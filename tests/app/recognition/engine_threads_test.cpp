// The text engine's OpenMP calls reach the program's own entry points, which run
// each parallel region inline; none of its calls is left to the runtime.

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include <tesseract/baseapi.h>

extern "C" {
// Only the addresses of these functions are used here. C linkage keeps their names unmangled, so
// they match the symbols that the dynamic linker looks up.
void GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags);
void GOMP_parallel_sections(void (*body)(void*), void* data, unsigned threads, unsigned count, unsigned flags);
unsigned GOMP_sections_next();
void GOMP_sections_end_nowait();
int omp_get_num_threads();
int omp_get_thread_num();
}

namespace {

// Pairs a symbol name, as it stands in a library's symbol table, with the address this program was
// linked to for it.
struct Override {
    const char* name;
    void* ours;
};

// Both tests walk this table. An entry point added to the program needs a declaration above and a
// row here, or the second test reports it as reaching the runtime.
const Override kOverrides[] = {
    {"GOMP_parallel", reinterpret_cast<void*>(&GOMP_parallel)},
    {"GOMP_parallel_sections", reinterpret_cast<void*>(&GOMP_parallel_sections)},
    {"GOMP_sections_next", reinterpret_cast<void*>(&GOMP_sections_next)},
    {"GOMP_sections_end_nowait", reinterpret_cast<void*>(&GOMP_sections_end_nowait)},
    {"omp_get_num_threads", reinterpret_cast<void*>(&omp_get_num_threads)},
    {"omp_get_thread_num", reinterpret_cast<void*>(&omp_get_thread_num)},
};

// The undefined dynamic symbols of a shared library file whose names start with
// one of the prefixes.
std::set<std::string> imports(const std::string& path, std::initializer_list<const char*> prefixes) {
    // Stays empty when the file can't be opened, measured or mapped, so the caller must treat an
    // empty set as a failure.
    std::set<std::string> names;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return names;
    // A mapping outlives its descriptor, which is why the file can be closed before the result is
    // checked.
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) return names;
    const auto* base = static_cast<const unsigned char*>(mapped);
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
    // The file is mapped as it lies on disk, not as loaded, so positions come from file offsets
    // and not from virtual addresses.
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section holding its names, and st_name
        // is an offset into that section.
        const char* strings = reinterpret_cast<const char*>(base + sections[sections[i].sh_link].sh_offset);
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[i].sh_offset);
        const std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (std::size_t s = 0; s < count; ++s) {
            // A symbol with an undefined section is one the library expects others to supply.
            // Entry 0 of an ELF symbol table is a nameless placeholder.
            if (symbols[s].st_shndx != SHN_UNDEF || symbols[s].st_name == 0) continue;
            // Copied into a string, since the mapped text goes away with munmap.
            const std::string name = strings + symbols[s].st_name;
            for (const char* prefix : prefixes)
                if (name.starts_with(prefix)) names.insert(name);
        }
    }
    ::munmap(mapped, static_cast<std::size_t>(info.st_size));
    return names;
}

TEST(EngineThreads, TheProgramsOwnEntryPointsAreTheOnesInEffect) {
    for (const Override& entry : kOverrides) {
        SCOPED_TRACE(entry.name);
        // The default search takes the first definition in load order, as the engine's own calls
        // do. If the program didn't export its function, this would find the runtime's or nothing.
        EXPECT_EQ(::dlsym(RTLD_DEFAULT, entry.name), entry.ours);
    }
}

TEST(EngineThreads, EveryOpenMpCallOfTheEngineIsOverridden) {
    Dl_info found {};
    // Finds the file from an address inside the loaded library, so the symbols read are those of
    // the copy in use and no path is assumed.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&tesseract::TessBaseAPI::Version), &found), 0);
    ASSERT_NE(found.dli_fname, nullptr);
    const std::set<std::string> engine = imports(found.dli_fname, {"GOMP_", "omp_", "GOACC_"});
    // With an empty set the loop below would pass without checking anything.
    ASSERT_FALSE(engine.empty()) << found.dli_fname << " uses no OpenMP: nothing to check";
    std::set<std::string> overridden;
    for (const Override& entry : kOverrides) overridden.insert(entry.name);
    for (const std::string& name : engine) EXPECT_TRUE(overridden.contains(name)) << name << " reaches the runtime";
}

}  // namespace
