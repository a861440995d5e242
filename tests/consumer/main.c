/* Runs the library once on argv[1] into argv[2]; exits with its result. */
#include <stdio.h>

#include <thiessen.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: consumer SITES OUT\n");
        return 2;
    }
    return tpeThiessenRun(argv[1], argv[2]);
}
