#include <QImage>
#include <QtWidgets/QPushButton>
