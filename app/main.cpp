#include <QApplication>

#include "app/Kubrix.h"

int main(int argc, char* argv[])
{
    QApplication a(argc, argv);
    Kubrix::SetApplicationNames();
    int result;
    {
        Kubrix w;
        w.show();
        result = a.exec();
    }
    return result;
}
