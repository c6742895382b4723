// Which folders the program looks in for its own plugins: the build tree
// only for a program that runs from inside that tree.
#include "core/ProgramPlugins.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_ProgramPlugins : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Makes the folder and any missing parents under the temporary folder and returns its path;
    // the mkpath result is not checked.
    QString make(const QString &relative)
    {
        const QString path = m_dir.path() + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void folders_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("looksInTree");
        QTest::newRow("the tree's own program") << "tree" << true;
        QTest::newRow("a test program inside the tree") << "tree/tests" << true;
        // link is a symbolic link to tree, made in folders(), so link/tests lies inside the tree
        // only once the link is resolved.
        QTest::newRow("through a link into the tree") << "link/tests" << true;
        // tree2 begins with the same text as the tree's path, yet this row expects it not to count
        // as inside the tree.
        QTest::newRow("a sibling whose name starts alike") << "tree2/bin" << false;
        QTest::newRow("installed elsewhere") << "usr/bin" << false;
    }

    void folders()
    {
        QFETCH(QString, program);
        QFETCH(bool, looksInTree);
        QVERIFY(m_dir.isValid());
        const QString tree = make("tree");
        make("tree/tests");
        make("tree2/bin");
        make("usr/bin");
        // The link is made again on every row; once it exists the call returns false, and its
        // result is not checked.
        QFile::link(tree, m_dir.path() + "/link");
        const QString programDir = m_dir.path() + QLatin1Char('/') + program;

        // Expected order: the program's folder, then the relative folder joined to it and cleaned,
        // then, only for a program inside the tree, the tree's canonical path.
        const QStringList folders = programPluginFolders(programDir, "../lib/orvanta", tree);
        QCOMPARE(folders.value(0), programDir);
        QCOMPARE(folders.value(1), QDir::cleanPath(programDir + "/../lib/orvanta"));
        QCOMPARE(folders.size(), looksInTree ? 3 : 2);
        if (looksInTree)
            QCOMPARE(folders.value(2), QDir(tree).canonicalPath());
    }
};

QTEST_GUILESS_MAIN(tst_ProgramPlugins)
#include "tst_ProgramPlugins.moc"
