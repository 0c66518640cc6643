// The show's entry point.
#include "show/startup.h"

int main(int argc, char** argv) { return show_main(argc, argv); }
