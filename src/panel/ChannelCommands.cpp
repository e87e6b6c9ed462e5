// The commands behind the channel rows and the group buttons. Each family is one operation
// taking the channel number; the rows only pass their number on. The protocol work of these
// commands is not written yet: until then they send nothing.

#include "device/TQM720.h"
#include "panel/ChannelPanel.h"
#include "shell/mainform.h"
#include "shell/publicfun.h"

void Tfmmain::OutputChannel(int n) {
    (void)n;
}
void Tfmmain::SwitchRange(int n) {
    (void)n;
}
void Tfmmain::SetSamplingRate(int n) {
    (void)n;
}
void Tfmmain::ReadCompensation(int n) {
    (void)n;
}
void Tfmmain::ChooseLogFolder(int n) {
    (void)n;
}
void Tfmmain::OpenLogFolder(int n) {
    (void)n;
}
void Tfmmain::RzBitBtn17Click() {}
void Tfmmain::RzBitBtn20Click() {}
void Tfmmain::RzBitBtn18Click() {}
void Tfmmain::RzCheckBox2Click() {}
void Tfmmain::RzCheckBox3Click() {}
