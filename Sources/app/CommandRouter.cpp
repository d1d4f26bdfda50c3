#include "app/CommandRouter.hpp"

#include "app/DocumentWindows.hpp"

CommandRouter& CommandRouter::shared()
{
    static CommandRouter* const router = new CommandRouter;
    return *router;
}

void CommandRouter::postDocumentCommand(const char* name)
{
    QuillometViewModel* document = DocumentWindows::activeModel();
    if (!document)
        return;
    shared().post(QString::fromLatin1(name), document);
}

void CommandRouter::post(const QString& name, QuillometViewModel* document)
{
    emit commandPosted(name, document);
}
