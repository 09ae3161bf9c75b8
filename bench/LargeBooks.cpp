// Prints the database file of the large generated data set, generating it first when this
// build folder has none; for the scripts that show the application on a real-size book.
#include <QCoreApplication>

#include <cstdio>

#include "BenchHost.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    std::puts(korvela::bench::BenchHost::large().dbFile().c_str());
    return 0;
}
