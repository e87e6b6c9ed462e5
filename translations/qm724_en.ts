<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>AboutBox</name>
    <message>
        <source>版本:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>QM724控制&amp;开发工具</source>
        <translation>QM724 Control Tool</translation>
    </message>
    <message>
        <source>技术支持</source>
        <translation>Technical support</translation>
    </message>
    <message>
        <source>QM724 开发组
电子邮件：support@qm724.example.com
网址：https://qm724.example.com/
问题反馈：请附上通讯指令记录（&quot;导出&quot;所得的文件）</source>
        <translation>QM724 development team
Email: support@qm724.example.com
Web: https://qm724.example.com/
Reporting a problem: please attach the frame trace (the file saved by &quot;Export&quot;)</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>BusyPopup</name>
    <message>
        <source>正在对数据进行处理，请稍侯...</source>
        <translation>Processing data, please wait...</translation>
    </message>
</context>
<context>
    <name>ChannelOps</name>
    <message>
        <source>请选择正确的档位！</source>
        <translation>Choose a valid range.</translation>
    </message>
    <message>
        <source>请输入有效的输出数字！</source>
        <translation>Enter a valid output value.</translation>
    </message>
    <message>
        <source>输出数值超出范围！</source>
        <translation>The output value is out of range.</translation>
    </message>
    <message>
        <source>请选择有效的档位！</source>
        <translation>Choose a valid range.</translation>
    </message>
    <message>
        <source>请选择正确的采样次数！</source>
        <translation>Choose one of the listed sampling rates.</translation>
    </message>
    <message>
        <source>该档位不能输出负值！</source>
        <translation>This range cannot output a negative value.</translation>
    </message>
    <message>
        <source>连续读取未能开始：读取指令没有发出（%1），请检查连接并重新联机后再试！</source>
        <translation>Continuous reading did not start: the read command was not sent (%1). Check the connection, connect again and retry.</translation>
    </message>
</context>
<context>
    <name>ChannelPanel</name>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>信号</source>
        <translation>Signal</translation>
    </message>
    <message>
        <source>数据</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>采样次/S</source>
        <translation>Readings/s</translation>
    </message>
    <message>
        <source>功能键</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>量程</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>记录操作信息</source>
        <translation>Logging</translation>
    </message>
    <message>
        <source>～</source>
        <translation>~</translation>
    </message>
</context>
<context>
    <name>ChannelRow</name>
    <message>
        <source>切档</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>输</source>
        <translation>Out</translation>
    </message>
    <message>
        <source>测</source>
        <translation>In</translation>
    </message>
    <message>
        <source>补偿温度</source>
        <translation>Compensation</translation>
    </message>
    <message>
        <source>选择记录存储目录</source>
        <translation>Choose the log folder</translation>
    </message>
    <message>
        <source>打开记录保存目录</source>
        <translation>Open the log folder</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>选择记录目录</source>
        <translation>log folder</translation>
    </message>
    <message>
        <source>打开记录目录</source>
        <translation>open log folder</translation>
    </message>
    <message>
        <source>CH%1 开关 %2</source>
        <translation>CH%1 switch %2</translation>
    </message>
</context>
<context>
    <name>ContinuousReading</name>
    <message>
        <source>CH%1：%2</source>
        <translation>CH%1: %2</translation>
    </message>
</context>
<context>
    <name>DesktopEntry</name>
    <message>
        <source>快捷方式的扩展名必须是 ′′desktop′′!</source>
        <translation>The shortcut&apos;s file name must end in &quot;.desktop&quot;!</translation>
    </message>
</context>
<context>
    <name>Device</name>
    <message>
        <source>与设备的连接未打开</source>
        <translation>The connection to the device is not open</translation>
    </message>
    <message>
        <source>No serial link is available.</source>
        <translation>No serial link is available.</translation>
    </message>
    <message>
        <source>No TCP link is available.</source>
        <translation>No TCP link is available.</translation>
    </message>
</context>
<context>
    <name>HidController</name>
    <message>
        <source>USB没有连接，或者通信线路存在异常，系统重新检测USB设备，再次连机！</source>
        <translation>No USB instrument is connected, or the line is faulty. Looking for USB devices again; please connect again.</translation>
    </message>
    <message>
        <source>请选择正确的</source>
        <translation>Choose a device from the list</translation>
    </message>
</context>
<context>
    <name>HidapiBackend</name>
    <message>
        <source>%1 is not accessible (yet); see the udev rules in the README.</source>
        <translation>%1 is not accessible (yet); see the udev rules in the README.</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
</context>
<context>
    <name>LogFileReader</name>
    <message>
        <source>%1：不是记录文件的名称（应为 chN_年月日时分秒.txt）</source>
        <translation>%1: not the name of a log file (chN_yyyymmddhhmmss.txt)</translation>
    </message>
    <message>
        <source>%1：无法读取（%2）</source>
        <translation>%1: cannot be read (%2)</translation>
    </message>
    <message>
        <source>%1：已损坏，没有一行是读数记录</source>
        <translation>%1: damaged, not one line in it is a reading</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>does not exist</translation>
    </message>
    <message>
        <source>没有读取权限</source>
        <translation>no permission</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>系统错误 %1</source>
        <translation>system error %1</translation>
    </message>
    <message>
        <source>%1：时间不合理（到第 %2 行已过了 %3 次午夜，读数却只有 %4 分钟），未读入</source>
        <translation>%1: implausible times (%3 midnights passed by line %2, with only %4 minutes of readings), not read</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>、</source>
        <comment>between channel names</comment>
        <translation>, </translation>
    </message>
    <message>
        <source>连续读取已开始：%1；读数不记录到文件（“%2”未勾选）</source>
        <translation>Continuous reading started: %1; the readings are not logged to files (&quot;%2&quot; is not ticked)</translation>
    </message>
    <message>
        <source>%1 → %2</source>
        <translation>%1 → %2</translation>
    </message>
    <message>
        <source>连续读取已开始，记录到文件（每个文件 %1 行）：%2</source>
        <translation>Continuous reading started, logging to files (%1 rows/file): %2</translation>
    </message>
    <message>
        <source>；</source>
        <comment>between log folders</comment>
        <translation>; </translation>
    </message>
    <message>
        <source>QM724控制&amp;开发工具</source>
        <translation>QM724 Control &amp; Development Tool</translation>
    </message>
    <message>
        <source>串口 </source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>设备IP</source>
        <translation>Device IP</translation>
    </message>
    <message>
        <source>联机</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>显示通讯指令(HEX)</source>
        <translation>Show frames (hex)</translation>
    </message>
    <message>
        <source>测量信号手动切档</source>
        <translation>Manual ranges</translation>
    </message>
    <message>
        <source>热电偶内置温补</source>
        <translation>TC internal CJC</translation>
    </message>
    <message>
        <source>记录分文档存储</source>
        <translation>Log to files,</translation>
    </message>
    <message>
        <source>条/文件</source>
        <translation>rows/file</translation>
    </message>
    <message>
        <source>测量连续读取</source>
        <translation>Continuous reading</translation>
    </message>
    <message>
        <source>输出全选</source>
        <translation>All outputs</translation>
    </message>
    <message>
        <source>测量全选</source>
        <translation>All inputs</translation>
    </message>
    <message>
        <source>选中输出</source>
        <translation>Output ticked</translation>
    </message>
    <message>
        <source>选中切档</source>
        <translation>Range ticked</translation>
    </message>
    <message>
        <source>选中连续读取</source>
        <translation>Read continuously</translation>
    </message>
    <message>
        <source>多通道步级</source>
        <translation>Step sequencer</translation>
    </message>
    <message>
        <source>写入设备网络信息</source>
        <translation>Network setup</translation>
    </message>
    <message>
        <source>选择USB 端口</source>
        <translation>Choose USB port</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>通讯指令显示</source>
        <translation>Frame trace</translation>
    </message>
    <message>
        <source>清屏</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>通讯失败</source>
        <translation>Connection failed</translation>
    </message>
    <message>
        <source>机器编号：</source>
        <translation>Unit number: </translation>
    </message>
    <message>
        <source>串口 %1 打开失败，未能联机。</source>
        <translation>The serial port %1 could not be opened; not connected.</translation>
    </message>
    <message>
        <source>724：失败</source>
        <translation>724: failed</translation>
    </message>
    <message>
        <source>724：</source>
        <translation>724: </translation>
    </message>
    <message>
        <source>文本文件 (*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>已导出，但缺少 %1 行通讯指令：暂存文件写入失败（%2）。</source>
        <translation>Exported, but %1 trace lines are missing: the spool file could not be written (%2).</translation>
    </message>
    <message>
        <source>通讯指令暂存文件写入失败，导出将缺少部分行：</source>
        <translation>The trace spool file could not be written; the export will miss some lines: </translation>
    </message>
    <message>
        <source>724:失败</source>
        <translation>724: failed</translation>
    </message>
    <message>
        <source>与设备的连接已断开，连续读取已终止，记录文件已关闭。</source>
        <translation>The link to the instrument was lost: continuous reading has ended and its log files are closed.</translation>
    </message>
    <message>
        <source>与设备的连接已断开，连续读取已终止。</source>
        <translation>The link to the instrument was lost: continuous reading has ended.</translation>
    </message>
    <message>
        <source>终止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>CH%1 记录文件无法创建：%2</source>
        <translation>CH%1: the log file cannot be created: %2</translation>
    </message>
    <message>
        <source>记录文件关闭失败：
</source>
        <translation>Log files could not be closed:
</translation>
    </message>
    <message>
        <source>CH%1 记录文件写入失败：%2</source>
        <translation>CH%1: the log file could not be written: %2</translation>
    </message>
    <message>
        <source>CH%1 接收积压过多，已丢弃 %2 个读数</source>
        <translation>CH%1: receive backlog too long, %2 readings dropped</translation>
    </message>
    <message>
        <source>接收积压过多，已丢弃 %1 个其他回复</source>
        <translation>Receive backlog too long, %1 other replies dropped</translation>
    </message>
    <message>
        <source>收到无法识别的数据，已丢弃 %1 字节</source>
        <translation>Received data that could not be recognised: %1 bytes discarded</translation>
    </message>
    <message>
        <source>设备尚未联机，请联机后再进行本操作！</source>
        <translation>The device is not connected. Connect first, then try again.</translation>
    </message>
    <message>
        <source>720:失败  </source>
        <translation>720: failed  </translation>
    </message>
    <message>
        <source>CH%1 记录文件 %2 在运行中被删除，之后的读数记录在 %3</source>
        <translation>CH%1 log file %2 was removed during the run; the readings after it are in %3</translation>
    </message>
    <message>
        <source>CH%1 记录文件写入失败：%2；%3 个读数未能记录</source>
        <translation>CH%1 log file could not be written: %2; %3 readings were not logged</translation>
    </message>
    <message>
        <source>连续读取的记录文件出现问题：
</source>
        <translation>The log files of continuous reading had problems:
</translation>
    </message>
    <message>
        <source>CH%1 记录文件 %2 已不在原处（文件夹被删除？），已重建文件夹，继续记录到 %3</source>
        <translation>CH%1 log file %2 is gone (folder removed?); the folder was made again, logging goes on in %3</translation>
    </message>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>显示或隐藏读数的趋势图</source>
        <translation>Show or hide the trend plot of the readings</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>打开记录...</source>
        <translation>Open logs...</translation>
    </message>
    <message>
        <source>导出通讯指令...</source>
        <translation>Export frame trace...</translation>
    </message>
    <message>
        <source>导出趋势图图片...</source>
        <translation>Export trend plot as image...</translation>
    </message>
    <message>
        <source>导出趋势图数据...</source>
        <translation>Export trend data...</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>视图(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>通讯指令</source>
        <translation>Frame trace</translation>
    </message>
    <message>
        <source>趋势图图例</source>
        <translation>Trend legend</translation>
    </message>
    <message>
        <source>恢复默认布局</source>
        <translation>Reset layout</translation>
    </message>
    <message>
        <source>仪器(&amp;I)</source>
        <translation>&amp;Instrument</translation>
    </message>
    <message>
        <source>写入设备网络信息...</source>
        <translation>Network setup...</translation>
    </message>
    <message>
        <source>帮助(&amp;P)</source>
        <translation>Hel&amp;p</translation>
    </message>
    <message>
        <source>键盘操作</source>
        <translation>Keyboard</translation>
    </message>
    <message>
        <source>键盘操作：
Tab / Shift+Tab：在各控件之间移动，通道行算一组
Ctrl+↑ / Ctrl+↓：上一个或下一个通道的同一列
Ctrl+Home / Ctrl+End：第一个或最后一个通道
在通道的按钮上键入通道号（如 1 6）：转到该通道
Enter：按下焦点所在的按钮；在设备IP中：联机
Alt+字母：按钮的快捷键（见按钮的提示）
信号框中 ↑ / ↓ 只选择，Enter 或离开时才切换
通讯指令中 Ctrl+A、Ctrl+C：选择并复制</source>
        <translation>Keyboard:
Tab / Shift+Tab: from control to control; the channel rows are one group
Ctrl+Up / Ctrl+Down: the same column of the channel above or below
Ctrl+Home / Ctrl+End: the first or last channel
A channel number typed on a row's button (e.g. 1 6): to that channel
Enter: presses the focused button; in the device IP: connects
Alt+letter: the buttons' shortcuts (see their tooltips)
Up / Down in a range box only choose; Enter or leaving the box switches
Ctrl+A, Ctrl+C in the frame trace: select and copy</translation>
    </message>
    <message>
        <source>联机状态</source>
        <translation>Link state</translation>
    </message>
    <message>
        <source>连续读取状态</source>
        <translation>Continuous reading state</translation>
    </message>
    <message>
        <source>最近事件</source>
        <translation>Last event</translation>
    </message>
    <message>
        <source>串口号</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>每个文件的记录条数</source>
        <translation>Records per file</translation>
    </message>
    <message>
        <source>USB 设备</source>
        <translation>USB devices</translation>
    </message>
</context>
<context>
    <name>NetworkSettingsDialog</name>
    <message>
        <source>QM720 网络信息修改</source>
        <translation>QM720 network settings</translation>
    </message>
    <message>
        <source>主机编号</source>
        <translation>Unit number</translation>
    </message>
    <message>
        <source>设备IP地址修改</source>
        <translation>Device IP address</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>掩码</source>
        <translation>Subnet mask</translation>
    </message>
    <message>
        <source>需要重新开关设备</source>
        <translation>Restart the device</translation>
    </message>
    <message>
        <source>设定</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>回读</source>
        <translation>Read back</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>写入失败：%1，网络设置没有发出，请检查连接并重新联机后再试！</source>
        <translation>Write failed: %1. The network settings were not sent; check the connection, connect again and retry.</translation>
    </message>
    <message>
        <source>写入成功，请重新启动设备并修改本软件设备连接的IP地址再次进行联机操作！</source>
        <translation>Written. Restart the device, change the device IP in this tool and connect again.</translation>
    </message>
    <message>
        <source>读取成功！</source>
        <translation>Read successfully.</translation>
    </message>
    <message>
        <source>读取失败：设备没有回应，请检查连接后重试！</source>
        <translation>Read failed: the device did not reply. Check the connection and retry.</translation>
    </message>
</context>
<context>
    <name>PulseParameterDialog</name>
    <message>
        <source>参数设置</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>参数设定</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>输出信号</source>
        <translation>Output signal</translation>
    </message>
    <message>
        <source>频率</source>
        <translation>Frequency</translation>
    </message>
    <message>
        <source>脉冲</source>
        <translation>Pulse</translation>
    </message>
    <message>
        <source>峰值电压</source>
        <translation>Peak voltage</translation>
    </message>
    <message>
        <source>脉冲数量</source>
        <translation>Pulse count</translation>
    </message>
    <message>
        <source>0－999999</source>
        <translation>0-999999</translation>
    </message>
    <message>
        <source>0为频率</source>
        <translation>0 = frequency</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source> 通道：</source>
        <translation> Channel: </translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>RangeCatalog</name>
    <message>
        <source>通道关</source>
        <translation>Channel off</translation>
    </message>
    <message>
        <source>－</source>
        <translation>-</translation>
    </message>
    <message>
        <source>25mA 无源</source>
        <translation>25mA passive</translation>
    </message>
    <message>
        <source>±25mA 无源</source>
        <translation>±25mA passive</translation>
    </message>
    <message>
        <source>500Ω3线</source>
        <translation>500Ω 3-wire</translation>
    </message>
    <message>
        <source>500Ω4线</source>
        <translation>500Ω 4-wire</translation>
    </message>
    <message>
        <source>RTD-Pt100 3线</source>
        <translation>RTD-Pt100 3-wire</translation>
    </message>
    <message>
        <source>RTD-Pt100 4线</source>
        <translation>RTD-Pt100 4-wire</translation>
    </message>
    <message>
        <source>开关(无源)</source>
        <translation>Switch (dry)</translation>
    </message>
    <message>
        <source>通断</source>
        <translation>on/off</translation>
    </message>
    <message>
        <source>开关(+24V)</source>
        <translation>Switch (+24V)</translation>
    </message>
</context>
<context>
    <name>SerialLink</name>
    <message>
        <source>Cannot open serial port %1: the port does not exist.</source>
        <translation>Cannot open serial port %1: the port does not exist.</translation>
    </message>
    <message>
        <source>Cannot open serial port %1: it is in use by another program (%2).</source>
        <translation>Cannot open serial port %1: it is in use by another program (%2).</translation>
    </message>
    <message>
        <source>Cannot open serial port %1: permission denied. Serial ports belong to the %2 group: add your user to it with &quot;sudo usermod -aG %2 $USER&quot;, then log out and in again.</source>
        <translation>Cannot open serial port %1: permission denied. Serial ports belong to the %2 group: add your user to it with &quot;sudo usermod -aG %2 $USER&quot;, then log out and in again.</translation>
    </message>
    <message>
        <source>Cannot open serial port %1: it is in use or access was denied (%2).</source>
        <translation>Cannot open serial port %1: it is in use or access was denied (%2).</translation>
    </message>
    <message>
        <source>Cannot open serial port %1: it is already open.</source>
        <translation>Cannot open serial port %1: it is already open.</translation>
    </message>
    <message>
        <source>Cannot open serial port %1: %2</source>
        <translation>Cannot open serial port %1: %2</translation>
    </message>
    <message>
        <source>No serial port is chosen.</source>
        <translation>No serial port is chosen.</translation>
    </message>
    <message>
        <source>Cannot set 57600,n,8,1 on serial port %1: %2</source>
        <translation>Cannot set 57600,n,8,1 on serial port %1: %2</translation>
    </message>
    <message>
        <source>Serial port %1 is not open</source>
        <translation>Serial port %1 is not open</translation>
    </message>
    <message>
        <source>Serial port %1: %2</source>
        <translation>Serial port %1: %2</translation>
    </message>
    <message>
        <source>Serial port %1 is gone: the adapter was pulled out or the line hung up</source>
        <translation>Serial port %1 is gone: the adapter was pulled out or the line hung up</translation>
    </message>
</context>
<context>
    <name>SimHidBackend</name>
    <message>
        <source>%1 is not accessible (yet).</source>
        <translation>%1 is not accessible (yet).</translation>
    </message>
    <message>
        <source>The device %1 is no longer attached.</source>
        <translation>The device %1 is no longer attached.</translation>
    </message>
</context>
<context>
    <name>StatusLine</name>
    <message>
        <source>网络</source>
        <translation>Network</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Serial</translation>
    </message>
    <message>
        <source>正在联机</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>已联机</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>连接已断开</source>
        <translation>Link lost</translation>
    </message>
    <message>
        <source>未联机</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>机器编号 %1</source>
        <translation>machine %1</translation>
    </message>
    <message>
        <source>连续读取：停止</source>
        <translation>Continuous reading: stopped</translation>
    </message>
    <message>
        <source>连续读取：%1 个通道，%2 读数/秒</source>
        <translation>Continuous reading: %1 channels, %2 readings/s</translation>
    </message>
    <message>
        <source>记录到 %1</source>
        <translation>logging to %1</translation>
    </message>
    <message>
        <source>不记录</source>
        <translation>not logging</translation>
    </message>
    <message>
        <source>已丢弃 %1 个读数</source>
        <translation>%1 readings dropped</translation>
    </message>
    <message>
        <source>%1 与设备的连接已断开</source>
        <translation>%1 Link to the instrument lost</translation>
    </message>
    <message>
        <source>%1 已联机，机器编号 %2</source>
        <translation>%1 Connected, machine %2</translation>
    </message>
    <message>
        <source>%1 联机失败</source>
        <translation>%1 Connect failed</translation>
    </message>
    <message>
        <source>%1 连续读取已开始，记录到 %2</source>
        <translation>%1 Continuous reading started, logging to %2</translation>
    </message>
    <message>
        <source>%1 连续读取已开始，不记录</source>
        <translation>%1 Continuous reading started, not logging</translation>
    </message>
    <message>
        <source>%1 连续读取已终止</source>
        <translation>%1 Continuous reading stopped</translation>
    </message>
    <message>
        <source>%1 与设备的连接已断开，连续读取已终止</source>
        <translation>%1 Link to the instrument lost, continuous reading stopped</translation>
    </message>
    <message>
        <source>%1 接收积压过多，已丢弃 %2 个读数</source>
        <translation>%1 Receive backlog too long, %2 readings dropped</translation>
    </message>
</context>
<context>
    <name>StepPanel</name>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>延时s</source>
        <translation>Delay s</translation>
    </message>
    <message>
        <source>数据%1</source>
        <translation>Step %1</translation>
    </message>
    <message>
        <source>步级存档</source>
        <translation>Save steps</translation>
    </message>
    <message>
        <source>读取存档</source>
        <translation>Load steps</translation>
    </message>
    <message>
        <source>多通道步级</source>
        <translation>Step sequencer</translation>
    </message>
    <message>
        <source>在控制界面勾选输出的通道，并选择输出信号（注意：延时为空或0，步级则需要人工点击确认下一步级）</source>
        <translation>Tick the output channels in the main window and choose their signals (note: with an empty or 0 delay, each step waits for you to confirm the next one)</translation>
    </message>
    <message>
        <source>清除表格</source>
        <translation>Clear table</translation>
    </message>
    <message>
        <source>执行步级</source>
        <translation>Run steps</translation>
    </message>
    <message>
        <source>关闭并退出</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>确定要清除表格数据吗？</source>
        <translation>Clear all data in the table?</translation>
    </message>
    <message>
        <source>中止步级</source>
        <translation>Stop steps</translation>
    </message>
    <message>
        <source>步级表</source>
        <translation>Step table</translation>
    </message>
</context>
<context>
    <name>StepRun</name>
    <message>
        <source>请先选择输出步级信号的通道！</source>
        <translation>Select the output channels for the steps first.</translation>
    </message>
    <message>
        <source>输出通道没有选择信号档位！</source>
        <translation>An output channel has no signal range chosen.</translation>
    </message>
    <message>
        <source>本次步级为手工确认，确认数据后，按确定继续下一步！</source>
        <translation>This step waits for you: check the values, then press OK for the next step.</translation>
    </message>
    <message>
        <source>步级执行完成！</source>
        <translation>Steps finished.</translation>
    </message>
    <message>
        <source>步级%1的延时“%2”超出范围：延时最多 %3 秒。</source>
        <translation>The delay &quot;%2&quot; of step %1 is out of range: at most %3 seconds.</translation>
    </message>
    <message>
        <source>步%1 CH%2：%3</source>
        <translation>Step %1, CH%2: %3</translation>
    </message>
    <message>
        <source>以下步级数据不能以通道当前的档位输出，执行到该步级时将跳过这些通道：</source>
        <translation>These step values cannot be output in the channel&apos;s current range; when their step runs, these channels are skipped:</translation>
    </message>
    <message>
        <source>……另有 %1 个数据</source>
        <translation>... and %1 more values</translation>
    </message>
    <message>
        <source>仍然执行步级吗？</source>
        <translation>Run the steps anyway?</translation>
    </message>
</context>
<context>
    <name>StepTable</name>
    <message>
        <source>第%1行第%2列</source>
        <translation>row %1, column %2</translation>
    </message>
    <message>
        <source>步级存档失败：文件 %1 没有写完整（%2）</source>
        <translation>Saving the steps failed: the file %1 was not written completely (%2)</translation>
    </message>
    <message>
        <source>第%1行的双引号没有闭合</source>
        <translation>line %1 has an unclosed double quote</translation>
    </message>
    <message>
        <source>读取存档失败：%1
%2</source>
        <translation>Loading the steps failed: %1
%2</translation>
    </message>
    <message>
        <source>文件过大，不是步级存档。</source>
        <translation>The file is too large to be a step file.</translation>
    </message>
    <message>
        <source>文件是空的。</source>
        <translation>The file is empty.</translation>
    </message>
    <message>
        <source>文件不是文本文件。</source>
        <translation>The file is not a text file.</translation>
    </message>
    <message>
        <source>文件含有无法识别的字符。</source>
        <translation>The file holds characters that cannot be read.</translation>
    </message>
    <message>
        <source>行数过多，不是步级存档。</source>
        <translation>Too many lines for a step file.</translation>
    </message>
    <message>
        <source>列数过多，不是步级存档。</source>
        <translation>Too many columns for a step file.</translation>
    </message>
    <message>
        <source>表格%1的内容含有无法保存的字符：%2</source>
        <translation>the table&apos;s %1 holds characters that cannot be saved: %2</translation>
    </message>
    <message>
        <source>表格含有无法保存的字符。</source>
        <translation>the table holds characters that cannot be saved.</translation>
    </message>
    <message>
        <source>表格太大：存档将超过 %1 MB，无法再读取。</source>
        <translation>the table is too large: its file would pass %1 MB and could not be loaded again.</translation>
    </message>
    <message>
        <source>步级存档失败：%1</source>
        <translation>Saving the steps failed: %1</translation>
    </message>
    <message>
        <source>这不是普通文件（可能是管道、设备或文件夹），不能作为步级存档读取。</source>
        <translation>This is not a regular file (a pipe, a device or a folder?): it cannot be loaded as a step file.</translation>
    </message>
    <message>
        <source>%1的内容有 %2 个字符，步级表格的单元格最多 %3 个字符。</source>
        <translation>The text at %1 has %2 characters; a cell of the step table takes at most %3.</translation>
    </message>
</context>
<context>
    <name>TcpLink</name>
    <message>
        <source>Not a valid instrument address: &quot;%1&quot;</source>
        <translation>Not a valid instrument address: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>not connected</translation>
    </message>
</context>
<context>
    <name>TraceExport</name>
    <message>
        <source>未知的文字编码：%1</source>
        <translation>Unknown text encoding: %1</translation>
    </message>
    <message>
        <source>无法以 %1 编码保存</source>
        <translation>Cannot save in the %1 encoding</translation>
    </message>
    <message>
        <source>：%1</source>
        <translation>: %1</translation>
    </message>
    <message>
        <source>无法写入文件 %1：%2</source>
        <translation>Cannot write the file %1: %2</translation>
    </message>
</context>
<context>
    <name>TraceStore</name>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>无法写入文件 %1：%2</source>
        <translation>Cannot write the file %1: %2</translation>
    </message>
    <message>
        <source>这不是普通文件（可能是管道、设备或文件夹）。</source>
        <translation>This is not a regular file (a pipe, a device or a folder?).</translation>
    </message>
    <message>
        <source>暂存文件比记录的短</source>
        <translation>the temporary file is shorter than recorded</translation>
    </message>
</context>
<context>
    <name>TraceView</name>
    <message>
        <source>%1 行/秒
只显示最新的行</source>
        <translation>%1 lines/s
newest shown only</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
</context>
<context>
    <name>TrendPanel</name>
    <message>
        <source>显示范围</source>
        <translation>Span</translation>
    </message>
    <message>
        <source>10 秒</source>
        <translation>10 s</translation>
    </message>
    <message>
        <source>30 秒</source>
        <translation>30 s</translation>
    </message>
    <message>
        <source>1 分钟</source>
        <translation>1 min</translation>
    </message>
    <message>
        <source>5 分钟</source>
        <translation>5 min</translation>
    </message>
    <message>
        <source>10 分钟</source>
        <translation>10 min</translation>
    </message>
    <message>
        <source>30 分钟</source>
        <translation>30 min</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 h</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>实时</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>回到实时：显示最新的读数</source>
        <translation>Back to live: show the newest readings</translation>
    </message>
    <message>
        <source>打开记录</source>
        <translation>Open logs</translation>
    </message>
    <message>
        <source>导出图片</source>
        <translation>Save PNG</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Save CSV</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Ch.</translation>
    </message>
    <message>
        <source>光标处</source>
        <translation>Cursor</translation>
    </message>
    <message>
        <source>最小</source>
        <translation>Min</translation>
    </message>
    <message>
        <source>最大</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>标准差</source>
        <translation>SD</translation>
    </message>
    <message>
        <source>个数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>可见范围内的统计；光标处为鼠标位置的时间和读数</source>
        <translation>Statistics of the visible span; Cursor: the reading at the time under the mouse</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>CH%1 设定值</source>
        <translation>CH%1 setpoint</translation>
    </message>
    <message>
        <source>光标 %1</source>
        <translation>Cursor %1</translation>
    </message>
    <message>
        <source>记录文件 (ch*_*.txt);;所有文件 (*)</source>
        <translation>Log files (ch*_*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>没有可显示的读数。</source>
        <translation>No readings to show.</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>log</translation>
    </message>
    <message>
        <source>记录：%1 个文件，%2 行读数</source>
        <translation>Logs: %1 files, %2 readings</translation>
    </message>
    <message>
        <source>，跳过 %1 行损坏的行（第一处 %2）</source>
        <translation>, %1 damaged lines skipped (first at %2)</translation>
    </message>
    <message>
        <source>，%1 行开关状态未画出</source>
        <translation>, %1 switch-state lines not drawn</translation>
    </message>
    <message>
        <source>以下文件未能打开：
%1</source>
        <translation>These files could not be opened:
%1</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>图片未能写入：%1</source>
        <translation>The image could not be written: %1</translation>
    </message>
    <message>
        <source>数据未能写入：%1（%2）</source>
        <translation>The data could not be written: %1 (%2)</translation>
    </message>
    <message>
        <source>已导出。%1 之前的读数只保留了每段的最小值和最大值，未导出。</source>
        <translation>Exported. Readings before %1 are kept only as the minimum and maximum of each short interval and were not exported.</translation>
    </message>
    <message>
        <source>移动鼠标到图上读取光标处的值</source>
        <translation>Move the mouse over the plot for a cursor</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>正在读取记录……</source>
        <translation>Reading logs...</translation>
    </message>
    <message>
        <source>已取消读取记录</source>
        <translation>Reading of logs cancelled</translation>
    </message>
    <message>
        <source>……另有 %1 个文件</source>
        <translation>... and %1 more files</translation>
    </message>
    <message>
        <source>，%1 行读数早于同一通道前一文件的读数，画在其后</source>
        <translation>, %1 readings earlier than those of an earlier file of their channel, drawn after them</translation>
    </message>
    <message>
        <source>图例</source>
        <translation>Legend</translation>
    </message>
    <message>
        <source>显示或隐藏图例</source>
        <translation>Show or hide the legend</translation>
    </message>
    <message>
        <source>趋势图表</source>
        <translation>Trend plot</translation>
    </message>
    <message>
        <source>统计</source>
        <translation>Statistics</translation>
    </message>
</context>
<context>
    <name>UsbLink</name>
    <message>
        <source>No USB instrument is chosen.</source>
        <translation>No USB instrument is chosen.</translation>
    </message>
    <message>
        <source>The USB instrument refused a report.</source>
        <translation>The USB instrument refused a report.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Start a simulated instrument inside the tool, attached over USB: press &quot;联机&quot; to connect. The same instrument listens on 127.0.0.1 (its address is in the host field, for &quot;RJ45&quot;) and on a pseudo-terminal (the first entry of the serial port box).</source>
        <translation>Start a simulated instrument inside the tool, attached over USB: press &quot;Connect&quot; to connect. The same instrument listens on 127.0.0.1 (its address is in the host field, for &quot;RJ45&quot;) and on a pseudo-terminal (the first entry of the serial port box).</translation>
    </message>
    <message>
        <source>Show these log files (chN_yyyymmddhhmmss.txt, a whole split series at once) in the trend panel; no instrument is needed. Every argument after it is a file.</source>
        <translation>Show these log files (chN_yyyymmddhhmmss.txt, a whole split series at once) in the trend panel; no instrument is needed. Every argument after it is a file.</translation>
    </message>
</context>
<context>
    <name>qm724ctl</name>
    <message>
        <source>Outputs VALUE on channel CH as the row&apos;s &quot;输出&quot; button does. RANGE is a range name from
&quot;info&quot; or its code. Plain ranges send the magnitude of VALUE; thermocouple and RTD ranges keep
its sign. For a switch output module VALUE is a pattern of 16 characters 0 and 1, switch 1
first. The 50000Hz range also sends the peak voltage (--volts, 0 to 9.9, default 5) and the
pulse count (--pulses, 0 to 999999, default 0 = a continuous frequency).</source>
        <translation>Outputs VALUE on channel CH as the row&apos;s &quot;Set&quot; button does. RANGE is a range name from
&quot;info&quot; or its code. Plain ranges send the magnitude of VALUE; thermocouple and RTD ranges keep
its sign. For a switch output module VALUE is a pattern of 16 characters 0 and 1, switch 1
first. The 50000Hz range also sends the peak voltage (--volts, 0 to 9.9, default 5) and the
pulse count (--pulses, 0 to 999999, default 0 = a continuous frequency).</translation>
    </message>
    <message>
        <source>switch a channel&apos;s range (&quot;切档&quot;)</source>
        <translation>switch a channel&apos;s range (&quot;Rng&quot;)</translation>
    </message>
    <message>
        <source>Sends the range-select block of channel CH, as &quot;切档&quot; does, then waits 350 ms.
A switch input keeps the +24V kind when RANGE names it.</source>
        <translation>Sends the range-select block of channel CH, as &quot;Rng&quot; does, then waits 350 ms.
A switch input keeps the +24V kind when RANGE names it.</translation>
    </message>
    <message>
        <source>compensation temperature of an output channel (&quot;补偿温度&quot;)</source>
        <translation>compensation temperature of an output channel (&quot;CJC&quot;)</translation>
    </message>
    <message>
        <source>read measuring channels continuously for a while (&quot;选中连续读取&quot;)</source>
        <translation>read measuring channels continuously for a while (&quot;Read cont.&quot;)</translation>
    </message>
    <message>
        <source>Every command first runs the connect handshake of the window&apos;s &quot;联机&quot; (about 4.5 s over TCP);
&quot;batch&quot; runs it once for many commands.
</source>
        <translation>Every command first runs the connect handshake of the window&apos;s &quot;Connect&quot; (about 4.5 s over TCP);
&quot;batch&quot; runs it once for many commands.
</translation>
    </message>
</context>
</TS>
