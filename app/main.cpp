// varnel: the main window program.
#include "app/varnel_app.h"

CVarnelApp theApp;

int main(int argc, char** argv) {
    theApp.InitInstance(argc, argv);
    return 0;
}
