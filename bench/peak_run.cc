// Runs a command and says what it took, for the whole-process benchmark
// (bench/process_bench.py):
//   peak_run REPORT COMMAND [ARG ...]
// writes "SECONDS PEAK_KIB STATUS" into REPORT: the command's wall time,
// its peak resident memory (the kernel's count, from wait4) and its exit
// status (-1 when a signal ended it).
//
// A process's peak starts at its parent's resident size (a fork copies it,
// and an exec keeps the high-water mark); measured from the benchmark's
// Python, every command would start at the script's own peak. This program
// is small, so the commands start from next to nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_run REPORT COMMAND [ARG ...]\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return 1;
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double seconds = double(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    FILE* report = std::fopen(argv[1], "w");
    if (!report) return 1;
    std::fprintf(report, "%.6f %ld %d\n", seconds, usage.ru_maxrss,
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return std::fclose(report) == 0 ? 0 : 1;
}
