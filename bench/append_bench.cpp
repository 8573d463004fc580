// How fast the daemon's growing texts and byte buffers take many small
// appends: a page of 8 MB built from 400,000 table cells (StringBuilder),
// and an 8 MiB upload read in 8 KiB pieces (ByteBuffer). Prints the median
// and fastest wall time of each over the rounds. Run by hand:
//
//   build/bench/append_bench [rounds, default 20]
//
// The tests check that the appends copy the text only a constant number of
// times (tests/daemon/string_builder_test.cpp); this measures what that
// costs on the machine at hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "daemon/byte_buffer.h"
#include "daemon/string_builder.h"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The time of one page of 400,000 cells; the length keeps the work from
// being optimised away.
double page_of_cells(long long* length) {
    const Clock::time_point start = Clock::now();
    StringBuilder sb;
    for (int i = 0; i < 400000; i++) sb.append("<td>0123456789</td>\n");
    *length += sb.length();
    return milliseconds_since(start);
}

double upload_in_pieces(long long* length) {
    static unsigned char chunk[8192];
    const Clock::time_point start = Clock::now();
    ByteBuffer b;
    for (int i = 0; i < 1024; i++)
        if (b.append(chunk, 8192) != 0) std::abort();
    *length += b.length();
    return milliseconds_since(start);
}

void report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-40s median %8.2f ms, fastest %8.2f ms\n", what, times[times.size() / 2],
                times.front());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: %s [rounds]\n", argv[0]);
        return 2;
    }
    std::vector<double> pages, uploads;
    long long length = 0;
    for (int r = 0; r < rounds; r++) {
        pages.push_back(page_of_cells(&length));
        uploads.push_back(upload_in_pieces(&length));
    }
    report("StringBuilder, 400,000 appends of 20 B", pages);
    report("ByteBuffer, 1,024 appends of 8 KiB", uploads);
    std::printf("(%lld bytes appended)\n", length);
    return 0;
}
