// Runs a command with one system call failing, for the calls fiu cannot fail
// (it wraps the C library's open and rename, not openat and renameat2):
//
//   tarsk_failing_syscall openat-tmpfile|openat-entry|renameat2|getdents64 ERRNO|kill COMMAND...
//
// openat-tmpfile fails only the opens that create an unnamed temporary file
// (O_TMPFILE), which nothing but the safe replacement asks for; openat-entry
// only those with O_NOFOLLOW, O_NONBLOCK and O_NOCTTY together, with which a
// walk opens an entry it meets; renameat2 fails every renameat2 and renameat
// call, and only the safe replacement makes them; getdents64 fails every
// listing of a folder. A seccomp filter does it, inherited across exec.
// With "kill" for the error number the first such call ends the process
// instead, as a SIGKILL at that moment would: the renameat2 of the first
// replacement comes once its temporary file is written and named, and
// before it takes the file's place.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s openat-tmpfile|openat-entry|renameat2|getdents64 ERRNO|kill "
                     "COMMAND...\n",
                     argv[0]);
        return 2;
    }
    const std::string which = argv[1];
    // The C library makes renameat2 without flags a renameat call.
    unsigned call = SYS_openat, sameCall = SYS_openat;
    unsigned mask = 0; // every bit of it set in the flags
    if (which == "openat-tmpfile")
        mask = unsigned(O_TMPFILE);
    else if (which == "openat-entry")
        mask = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    else if (which == "renameat2")
        call = SYS_renameat2, sameCall = SYS_renameat;
    else if (which == "getdents64")
        call = sameCall = SYS_getdents64;
    else
        return 2;
    const bool kill = std::strcmp(argv[2], "kill") == 0;
    const unsigned failed =
        kill ? SECCOMP_RET_KILL_PROCESS
             : SECCOMP_RET_ERRNO | (unsigned(std::atoi(argv[2])) & SECCOMP_RET_DATA);
    // The kill is by SIGSYS, whose default leaves a core file.
    const rlimit noCore{0, 0};
    if (kill && ::setrlimit(RLIMIT_CORE, &noCore) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sameCall, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // openat's flags are its third argument, all in its low half.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, mask, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, failed),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("seccomp");
        return 2;
    }
    ::execvp(argv[3], argv + 3);
    std::perror(argv[3]);
    return 127;
}
