// Saves a small document through the XML facade, as whichever user runs it: test_safewrite
// runs it as an unprivileged user where the suite itself runs as root.
//   safewrite_child <path> <xml text>
// Exit code 0 when saved; otherwise the reason on standard error and exit code 1.
#include "core/xml/XmlDocument.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    xml::initEngine();
    xml::Document doc;
    if (!doc.loadXML(args.at(2)))
        return 2;
    const xml::SaveResult saved = doc.save(args.at(1));
    if (!saved.ok) {
        std::fprintf(stderr, "%s\n", saved.description.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
