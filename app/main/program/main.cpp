/*
 * Passes the arguments, program name included, to run and returns its exit code.
 */
#include "app/main/VantileApp.hpp"

int main(int argc, char** argv) { return vantile::app::run(std::vector<std::string>(argv, argv + argc)); }
