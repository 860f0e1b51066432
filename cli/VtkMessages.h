// Where VTK's own messages go while the command runs: its pipeline dumps (a reader's error
// with the executive's whole request, in terminal colours) say nothing a user can act on, so
// they are held back unless --verbose asks for them, and then written as plain text.
#ifndef EMWATERMARK_CLI_VTKMESSAGES_H
#define EMWATERMARK_CLI_VTKMESSAGES_H

namespace emcli
{

// Installs the command's output window and silences VTK's logger on standard error. Until
// ShowVtkMessages(true), messages are dropped.
void RouteVtkMessages();

// With show, VTK's messages go to standard error as plain text, without colour codes.
void ShowVtkMessages(bool show);

// Whether VTK reported anything since RouteVtkMessages (shown or not).
bool VtkReportedMessages();

} // namespace emcli

#endif
