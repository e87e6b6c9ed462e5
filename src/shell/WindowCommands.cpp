// Buttons of the main window that open other windows. The windows themselves are not written
// yet: until then the buttons do nothing.

#include "shell/mainform.h"

void Tfmmain::RzBitBtn21Click() {}   // "多通道步级": step sequencer panel
void Tfmmain::RzBitBtn2222Click() {} // "写入设备网络信息": network settings dialog
