/* Loads a library with every symbol bound at once, as the JVM's System.load does: a symbol or
   version that the C library lacks fails here. Prints dlerror's line and exits 1 on failure. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: load LIBRARY\n");
        return 2;
    }
    if (dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) == NULL) {
        fprintf(stderr, "load: %s\n", dlerror());
        return 1;
    }
    printf("load: %s loaded\n", argv[1]);
    return 0;
}
