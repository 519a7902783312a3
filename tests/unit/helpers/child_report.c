/* child_report PATH: writes what it was started with to PATH (see child_report.h). */
#include "child_report.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    report_child(argv[1]);
    return 0;
}
