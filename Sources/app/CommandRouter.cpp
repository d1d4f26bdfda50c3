/*
 * Addresses each menu command to the document active at that moment and emits it to the listeners.
 */
#include "app/CommandRouter.hpp"

#include "app/DocumentWindows.hpp"

CommandRouter& CommandRouter::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit.
    static CommandRouter* const router = new CommandRouter;
    return *router;
}

void CommandRouter::postDocumentCommand(DocumentCommand command)
{
    QuillometViewModel* document = DocumentWindows::activeModel();
    if (!document)
        return;
    shared().post(command, document);
}

void CommandRouter::post(DocumentCommand command, QuillometViewModel* document)
{
    emit commandPosted(command, document);
}
