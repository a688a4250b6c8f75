#include <QApplication>

#include "app/Kubrix.h"

// kubrix [FILE]: FILE is opened as a document, analysis or mesh to import.
int main(int argc, char* argv[])
{
    QApplication a(argc, argv);
    Kubrix::SetApplicationNames();
    int result;
    {
        Kubrix w;
        w.show();
        w.OpenArguments(QApplication::arguments());
        result = a.exec();
    }
    return result;
}
