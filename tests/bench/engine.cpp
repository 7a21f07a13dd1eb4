// make bench: the CPU emulator's own speed on a loop, for the board's to be set against: the same
// .COM on the same libunicorn, run from 1000:0100 to its INT 20h, with the hooks the board
// installs (code, block, translated edge, interrupt, memory reads after and writes) all empty
// (HOOKS board), with none but the interrupt's that ends it (none), or with an empty block hook
// besides (block). Prints the seconds of the runs inside uc_emu_start, per run.
// usage: engine PROGRAM.COM RUNS [board|none|block]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unicorn/unicorn.h>

namespace {

void oncode(uc_engine *, std::uint64_t, std::uint32_t, void *) {}
void onblock(uc_engine *, std::uint64_t, std::uint32_t, void *) {}
void onedge(uc_engine *, uc_tb *, uc_tb *, void *) {}
void onmemory(uc_engine *, uc_mem_type, std::uint64_t, int, std::int64_t, void *) {}
void onint(uc_engine *uc, std::uint32_t number, void *)
{
    if (number == 0x20)
        uc_emu_stop(uc);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string hooks = argc == 4 ? argv[3] : "board";
    if ((argc != 3 && argc != 4) || (hooks != "board" && hooks != "none" && hooks != "block")) {
        std::fprintf(stderr, "usage: engine PROGRAM.COM RUNS [board|none|block]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int runs = std::atoi(argv[2]);
    double seconds = 0;
    for (int i = 0; i < runs; ++i) {
        uc_engine *uc = nullptr;
        if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK)
            return 1;
        uc_mem_map(uc, 0, 0x110000, UC_PROT_ALL);
        uc_mem_write(uc, 0x10100, program.data(), program.size());
        const std::uint16_t seg = 0x1000, sp = 0xfffe;
        for (const uc_x86_reg r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
            uc_reg_write(uc, r, &seg);
        uc_reg_write(uc, UC_X86_REG_SP, &sp);
        uc_hook h[5];
        uc_hook_add(uc, &h[3], UC_HOOK_INTR, reinterpret_cast<void *>(onint), nullptr, 1, 0);
        if (hooks != "none")
            uc_hook_add(uc, &h[1], UC_HOOK_BLOCK, reinterpret_cast<void *>(onblock), nullptr, 1, 0);
        if (hooks == "board") {
            uc_hook_add(uc, &h[0], UC_HOOK_CODE, reinterpret_cast<void *>(oncode), nullptr, 1, 0);
            uc_hook_add(uc, &h[2], UC_HOOK_EDGE_GENERATED, reinterpret_cast<void *>(onedge), nullptr, 1, 0);
            uc_hook_add(uc, &h[4], UC_HOOK_MEM_READ_AFTER | UC_HOOK_MEM_WRITE, reinterpret_cast<void *>(onmemory),
                        nullptr, 1, 0);
        }
        const auto start = std::chrono::steady_clock::now();
        const uc_err err = uc_emu_start(uc, 0x10100, 0x100000000ULL, 0, 0);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        uc_close(uc);
        if (err != UC_ERR_OK) {
            std::fprintf(stderr, "engine: %s\n", uc_strerror(err));
            return 1;
        }
    }
    std::printf("%.9f\n", seconds / runs);
    return 0;
}
