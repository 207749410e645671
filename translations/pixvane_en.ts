<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>ComparePairView</name>
    <message>
        <source>原图</source>
        <translation>Original</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Output</translation>
    </message>
</context>
<context>
    <name>CompareSplitView</name>
    <message>
        <source>输出 100 % · 差异</source>
        <translation>Output 100 % · difference</translation>
    </message>
    <message>
        <source>在上方的图片上点击，查看该处的 100 % 对比</source>
        <translation>Click a picture above to compare that spot at 100 %</translation>
    </message>
    <message>
        <source>原图 100 %</source>
        <translation>Original 100 %</translation>
    </message>
    <message>
        <source>输出 100 %</source>
        <translation>Output 100 %</translation>
    </message>
</context>
<context>
    <name>CompareWindow</name>
    <message>
        <source>差异热图</source>
        <translation>Difference heat map</translation>
    </message>
    <message>
        <source>在输出一侧标出人眼能看出差别的地方（butteraugli 距离）：蓝色轻微，黄色明显，红色严重</source>
        <translation>Marks on the output side where the eye can see a difference (butteraugli distance): blue slight, yellow clear, red strong</translation>
    </message>
    <message>
        <source>正在计算…</source>
        <translation>Computing…</translation>
    </message>
    <message>
        <source>此区域距离 %1</source>
        <translation>Distance of this area: %1</translation>
    </message>
    <message>
        <source>对比原图与输出</source>
        <translation>Compare original and output</translation>
    </message>
    <message>
        <source>左侧为原图，右侧为输出</source>
        <translation>Original on the left, output on the right</translation>
    </message>
    <message>
        <source>对比：%1</source>
        <translation>Compare: %1</translation>
    </message>
    <message>
        <source>原图：%1 · %2</source>
        <translation>Original: %1 · %2</translation>
    </message>
    <message>
        <source>输出：%1 · %2</source>
        <translation>Output: %1 · %2</translation>
    </message>
    <message>
        <source>正在载入…</source>
        <translation>Loading…</translation>
    </message>
</context>
<context>
    <name>PresetControl</name>
    <message>
        <source>预设</source>
        <translation>Preset</translation>
    </message>
    <message>
        <source>选择预设，把它的设置放到窗口中（不含文件列表）</source>
        <translation>Choose a preset to put its settings into the window (not the file list)</translation>
    </message>
    <message>
        <source>保存或删除预设</source>
        <translation>Save or delete presets</translation>
    </message>
    <message>
        <source>保存预设…</source>
        <translation>Save preset…</translation>
    </message>
    <message>
        <source>删除预设</source>
        <translation>Delete preset</translation>
    </message>
    <message>
        <source>预设“%1”已不存在</source>
        <translation>The preset “%1” no longer exists</translation>
    </message>
    <message>
        <source>选择预设</source>
        <translation>Choose a preset</translation>
    </message>
    <message>
        <source>没有预设</source>
        <translation>No presets</translation>
    </message>
    <message>
        <source>没有可保存预设的设置文件夹</source>
        <translation>There is no settings folder to save presets in</translation>
    </message>
    <message>
        <source>保存预设</source>
        <translation>Save preset</translation>
    </message>
    <message>
        <source>预设名称：</source>
        <translation>Preset name:</translation>
    </message>
    <message>
        <source>预设“%1”已存在，要替换吗？</source>
        <translation>A preset named “%1” exists already. Replace it?</translation>
    </message>
    <message>
        <source>预设保存失败：</source>
        <translation>The preset could not be saved: </translation>
    </message>
    <message>
        <source>已保存预设“%1”</source>
        <translation>Preset “%1” saved</translation>
    </message>
    <message>
        <source>删除预设“%1”？</source>
        <translation>Delete the preset “%1”?</translation>
    </message>
    <message>
        <source>预设删除失败：</source>
        <translation>The preset could not be deleted: </translation>
    </message>
</context>
<context>
    <name>ResultView</name>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>处理前</source>
        <translation>Before</translation>
    </message>
    <message>
        <source>处理后</source>
        <translation>After</translation>
    </message>
    <message>
        <source>变化</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>（合并）</source>
        <translation> (merged)</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open Containing Folder</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>Skipped</translation>
    </message>
    <message>
        <source>跳过：</source>
        <translation>Skipped: </translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>失败：</source>
        <translation>Failed: </translation>
    </message>
    <message>
        <source>%1 等 %2 个文件</source>
        <translation>%1 and more (%2 files)</translation>
    </message>
    <message>
        <source>只看失败</source>
        <translation>Failures only</translation>
    </message>
    <message>
        <source>对比</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>并排查看所选文件的原图与输出</source>
        <translation>See the selected file&apos;s original and output side by side</translation>
    </message>
    <message>
        <source>导出 CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>导出 CSV</source>
        <translation>Export CSV</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>对比原图与输出</source>
        <translation>Compare original and output</translation>
    </message>
    <message>
        <source>输出文件夹</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>尺寸</source>
        <translation>Pixels</translation>
    </message>
    <message>
        <source>第一个输出的尺寸</source>
        <translation>Size of the first output</translation>
    </message>
    <message>
        <source>是</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>no</translation>
    </message>
    <message>
        <source>合并</source>
        <translation>Merged</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>处理前（字节）</source>
        <translation>Before (bytes)</translation>
    </message>
    <message>
        <source>处理后（字节）</source>
        <translation>After (bytes)</translation>
    </message>
    <message>
        <source>质量</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>距离</source>
        <translation>Distance</translation>
    </message>
    <message>
        <source>自动质量测得的 butteraugli 距离，越小越接近原图</source>
        <translation>The butteraugli distance automatic quality measured: the smaller, the closer to the original</translation>
    </message>
    <message>
        <source>保留原文件</source>
        <translation>Source kept</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>附带文件</source>
        <translation>Other files</translation>
    </message>
    <message numerus="yes">
        <source>已导出 %n 行：%1</source>
        <translation>
            <numerusform>Exported %n row: %1</numerusform>
            <numerusform>Exported %n rows: %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TForm_about</name>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>客服信息</source>
        <translation>Customer service</translation>
    </message>
    <message>
        <source>微信扫一扫添加客服</source>
        <translation>Scan with WeChat to reach customer service</translation>
    </message>
    <message>
        <source>开发者信息</source>
        <translation>Developer</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>版本 </source>
        <translation>Version </translation>
    </message>
    <message>
        <source>复制成功</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>许可：专有软件，保留所有权利</source>
        <translation>Licence: proprietary, all rights reserved</translation>
    </message>
</context>
<context>
    <name>TForm_main</name>
    <message>
        <source>友情提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>按原始比例转换格式</source>
        <translation>Original size</translation>
    </message>
    <message>
        <source>按宽度</source>
        <translation>By width</translation>
    </message>
    <message>
        <source>按高度</source>
        <translation>By height</translation>
    </message>
    <message>
        <source>按比例</source>
        <translation>By divisor</translation>
    </message>
    <message>
        <source>像素</source>
        <translation>pixels</translation>
    </message>
    <message>
        <source>合并后的文件名：</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>等分切割</source>
        <translation>In parts</translation>
    </message>
    <message>
        <source>固定像素</source>
        <translation>By height</translation>
    </message>
    <message>
        <source>份</source>
        <translation>parts</translation>
    </message>
    <message>
        <source>前辍：</source>
        <translation>Prefix:</translation>
    </message>
    <message>
        <source>图片压缩</source>
        <translation>Compress</translation>
    </message>
    <message>
        <source>图片合并</source>
        <translation>Merge</translation>
    </message>
    <message>
        <source>图片剪切</source>
        <translation>Cut</translation>
    </message>
    <message>
        <source>完成后删除文件</source>
        <translation>Delete sources when done</translation>
    </message>
    <message>
        <source>(会删除源文件，请谨慎使用)</source>
        <translation>(use with care)</translation>
    </message>
    <message>
        <source>输出设置</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>质量</source>
        <translation>Quality</translation>
    </message>
    <message>
        <source>图片后辍</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Add Folder</translation>
    </message>
    <message>
        <source>批量选择文件</source>
        <translation>Add Files</translation>
    </message>
    <message>
        <source>默认保存到当前outdir文件夹下</source>
        <translation>Default: &quot;outdir&quot; beside each source</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>打开保存目录</source>
        <translation>Open Output Folder</translation>
    </message>
    <message>
        <source>保存目录：  </source>
        <translation>Output folder:  </translation>
    </message>
    <message>
        <source>开始批量处理</source>
        <translation>Start Batch</translation>
    </message>
    <message>
        <source>可以批量拖动文件到软件内</source>
        <translation>You can drop files and folders here</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>TalmoreVarnelo 图片批量处理 · 压缩、转换、合并、切割</source>
        <translation>TalmoreVarnelo batch image tool · compress, convert, merge, cut</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>处理完成</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>，%1 项失败</source>
        <translation>, %1 failed</translation>
    </message>
    <message>
        <source>在线升级</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>一键在线升级</source>
        <translation>Update Now</translation>
    </message>
    <message>
        <source>版本在线比对</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>打开目录</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>软件目录</source>
        <translation>Program Folder</translation>
    </message>
    <message>
        <source>日志目录</source>
        <translation>Log Folder</translation>
    </message>
    <message>
        <source>创建桌面快捷方式</source>
        <translation>Desktop Shortcut</translation>
    </message>
    <message>
        <source>远程协助</source>
        <translation>Remote Help</translation>
    </message>
    <message>
        <source>帮助中心</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>主界面</source>
        <translation>Show Window</translation>
    </message>
    <message>
        <source>退出软件</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>所有目录都无写入权限，请手动复制软件并设置访问权限</source>
        <translation>No folder can be written. Copy the program to a folder you can write to, or change the folder permissions.</translation>
    </message>
    <message>
        <source>当前目录无写入权限，系统将移动到</source>
        <translation>The program folder cannot be written. The program moves to </translation>
    </message>
    <message>
        <source>下运行，您可以删除当前</source>
        <translation> and runs from there. You may delete the files in </translation>
    </message>
    <message>
        <source>下的文件和桌面快捷方式，打开软件后在软件菜单中创建桌面快捷方式</source>
        <translation> and the old desktop shortcut; create a new shortcut from the program&apos;s menu once it has started.</translation>
    </message>
    <message>
        <source>比例</source>
        <translation>divisor</translation>
    </message>
    <message>
        <source>设置保存失败：</source>
        <translation>Could not save the settings: </translation>
    </message>
    <message>
        <source>自定义文件 (*.png *.jpg *.bmp *.jpeg *.gif *.tiff *.webp *.tif *.heic *.heif *.avif *.jxl)</source>
        <translation>Images (*.png *.jpg *.bmp *.jpeg *.gif *.tiff *.webp *.tif *.heic *.heif *.avif *.jxl)</translation>
    </message>
    <message>
        <source>请选择路径：</source>
        <translation>Choose a folder:</translation>
    </message>
    <message>
        <source>保存目录不存在</source>
        <translation>The output folder does not exist</translation>
    </message>
    <message>
        <source>确认需要创建快捷方式到桌面吗</source>
        <translation>Create a shortcut on the desktop?</translation>
    </message>
    <message>
        <source>您取消了操作</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>快捷方式创建成功</source>
        <translation>Shortcut created</translation>
    </message>
    <message>
        <source>正在批量处理，确定要退出吗？</source>
        <translation>A batch is running. Quit anyway?</translation>
    </message>
    <message>
        <source>不限</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>JPEG、WebP、AVIF 图片压缩到此大小以内：取不高于所选质量、能放下的最高质量</source>
        <translation>Compress JPEG, WebP and AVIF images to this size: the highest quality, up to the chosen one, that fits</translation>
    </message>
    <message>
        <source>不增大文件</source>
        <translation>Never larger</translation>
    </message>
    <message>
        <source>格式和尺寸不变时，压缩结果不比原文件小就保留原文件的内容；换格式或缩放时，结果比原文件大就不写入，原文件保留</source>
        <translation>Same format and size: when the result is not smaller, keep the original content. Another format or size: a result larger than the original is not written, and the original stays</translation>
    </message>
    <message>
        <source>更多选项</source>
        <translation>More Options</translation>
    </message>
    <message>
        <source>保留 EXIF 信息</source>
        <translation>Keep EXIF Data</translation>
    </message>
    <message>
        <source>保留拍摄信息（EXIF、XMP），不含 GPS 位置</source>
        <translation>Keep the camera data (EXIF, XMP), without the GPS position</translation>
    </message>
    <message>
        <source>同时保留 GPS 位置</source>
        <translation>Keep the GPS Position Too</translation>
    </message>
    <message>
        <source>渐进式 JPEG</source>
        <translation>Progressive JPEG</translation>
    </message>
    <message>
        <source>PNG 调色板（最多 256 色）</source>
        <translation>PNG Palette (at most 256 colours)</translation>
    </message>
    <message>
        <source>PNG 图片最多 256 色，文件更小</source>
        <translation>PNG images with at most 256 colours, in smaller files</translation>
    </message>
    <message>
        <source>目标大小</source>
        <translation>Max size</translation>
    </message>
    <message>
        <source>输出文件已存在时</source>
        <translation>When an output file exists</translation>
    </message>
    <message>
        <source>自动：只替换本程序从同一源文件生成的旧输出，其余另取新名</source>
        <translation>Auto: replace only an earlier output of this program from the same source; otherwise take a new name</translation>
    </message>
    <message>
        <source>替换</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>保留两者：新文件另取新名，如“IMG_0001 (2).jpg”</source>
        <translation>Keep both: the new file takes a new name, such as “IMG_0001 (2).jpg”</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>不放大</source>
        <translation>Never Enlarge</translation>
    </message>
    <message>
        <source>透明部分在 JPG、BMP 等不支持透明的格式中填充的颜色</source>
        <translation>The colour that transparent areas get in formats without transparency, such as JPG and BMP</translation>
    </message>
    <message>
        <source>背景颜色</source>
        <translation>Background Colour</translation>
    </message>
    <message>
        <source>更多选项 (%1)</source>
        <translation>More Options (%1)</translation>
    </message>
    <message>
        <source>背景颜色：%1</source>
        <translation>Background Colour: %1</translation>
    </message>
    <message>
        <source>智能切割</source>
        <translation>Smart cut</translation>
    </message>
    <message>
        <source>切割位置移到附近的空白行（文字行或图片之间的空隙），上下不超过块高的 15%</source>
        <translation>Moves each cut to a nearby blank row (a gap between lines of text or pictures), at most 15 % of the strip height up or down</translation>
    </message>
    <message>
        <source>每块的最大高度</source>
        <translation>The highest a strip may be</translation>
    </message>
    <message>
        <source>最大高度</source>
        <translation>Max height</translation>
    </message>
    <message>
        <source>合并后切割</source>
        <translation>Cut after merging</translation>
    </message>
    <message>
        <source>每个文件夹的图片从上到下拼接后，用智能切割切成给定高度的条，只写切片，不写合并后的文件</source>
        <translation>Stacks the pictures of each folder top to bottom and smart-cuts them into strips of the given height; only the strips are written, no merged file</translation>
    </message>
    <message>
        <source>每条的高度（在附近的空白行切开）</source>
        <translation>The height of each strip (cut at a blank row nearby)</translation>
    </message>
    <message>
        <source>忽略边框</source>
        <translation>Ignore border</translation>
    </message>
    <message>
        <source>智能切割找空白行时不看每行左右两边这么多像素（边框、滚动条）</source>
        <translation>Smart cut does not look at this many pixels at the left and right of each row when it looks for blank rows (a frame, a scroll bar)</translation>
    </message>
    <message>
        <source>添加水印</source>
        <translation>Watermark</translation>
    </message>
    <message>
        <source>压缩、合并、切割的每个输出都加上水印设置中设计的水印，大小随输出图片缩放</source>
        <translation>Every output of compress, merge and cut gets the watermark designed in the watermark settings, scaled with the output picture</translation>
    </message>
    <message>
        <source>水印设置</source>
        <translation>Watermark Settings</translation>
    </message>
    <message>
        <source>统一尺寸(大的图片将自动缩小)</source>
        <translation>Same size (larger images shrink)</translation>
    </message>
    <message>
        <source>竖向和网格统一宽度，横向统一高度</source>
        <translation>One width top to bottom and in a grid, one height left to right</translation>
    </message>
    <message>
        <source>竖向</source>
        <translation>Top to bottom</translation>
    </message>
    <message>
        <source>横向</source>
        <translation>Left to right</translation>
    </message>
    <message>
        <source>网格</source>
        <translation>Grid</translation>
    </message>
    <message>
        <source> 列</source>
        <translation> columns</translation>
    </message>
    <message>
        <source>合并背景颜色（透明度为 0 时透明）</source>
        <translation>Merge background (alpha 0: transparent)</translation>
    </message>
    <message>
        <source>间距</source>
        <translation>Gap</translation>
    </message>
    <message>
        <source>背景</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>间距和空白处的颜色：透明</source>
        <translation>Colour of the gaps and empty areas: transparent</translation>
    </message>
    <message>
        <source>间距和空白处的颜色：%1</source>
        <translation>Colour of the gaps and empty areas: %1</translation>
    </message>
    <message>
        <source>合并后的图片高于此值时分成几个文件，每张图片保持完整</source>
        <translation>A merged picture higher than this is split into several files; no picture is cut</translation>
    </message>
    <message>
        <source>%1 个文件的输出将小于 16 像素，例如 %2：%3 x %4 像素。仍要开始吗？</source>
        <translation>The outputs of %1 file(s) would be smaller than 16 pixels, for example %2: %3 x %4 pixels. Start anyway?</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>没有可以打开帮助手册的程序。手册位于：
%1</source>
        <translation>No program can open the manual. It is here:
%1</translation>
    </message>
    <message>
        <source>也可以在终端中运行 man pixvane 查看。</source>
        <translation>You can also run man pixvane in a terminal.</translation>
    </message>
    <message>
        <source>无法打开帮助页面：%1</source>
        <translation>Cannot open the help page: %1</translation>
    </message>
    <message>
        <source>最高 </source>
        <translation>Max </translation>
    </message>
    <message>
        <source>高度不限</source>
        <translation>No height limit</translation>
    </message>
    <message>
        <source>质量模式</source>
        <translation>Quality mode</translation>
    </message>
    <message>
        <source>固定质量（滑块）</source>
        <translation>Fixed quality (the slider)</translation>
    </message>
    <message>
        <source>自动质量只用于图片压缩；合并和切割按滑块的质量保存</source>
        <translation>The automatic quality is for compressing; merge and cut save at the slider&apos;s quality</translation>
    </message>
    <message>
        <source>距离：输出与原图的视觉差异（butteraugli），越小越接近原图。1 左右时肉眼几乎看不出差别；每张图片取能保持在此距离内的最低质量。</source>
        <translation>Distance: how far the output looks from the original (butteraugli); smaller is closer. Around 1 the eye hardly sees a difference. Each picture gets the lowest quality that stays within this distance.</translation>
    </message>
    <message>
        <source>质量模式：固定质量，或按视觉差异自动选择每张图片的质量</source>
        <translation>Quality mode: a fixed quality, or a quality chosen per picture by how close it looks</translation>
    </message>
    <message>
        <source>视觉无损 0.9</source>
        <translation>Visually lossless 0.9</translation>
    </message>
    <message>
        <source>高 1.2</source>
        <translation>High 1.2</translation>
    </message>
    <message>
        <source>均衡 1.6</source>
        <translation>Balanced 1.6</translation>
    </message>
    <message>
        <source>自动质量（距离）</source>
        <translation>Automatic quality (distance)</translation>
    </message>
    <message>
        <source>自动质量：%1</source>
        <translation>Automatic quality: %1</translation>
    </message>
    <message>
        <source>清空列表</source>
        <translation>Clear List</translation>
    </message>
    <message>
        <source>无法创建保存目录：%1
请选择其他保存目录。</source>
        <translation>Cannot create the output folder: %1
Please choose another output folder.</translation>
    </message>
    <message>
        <source>保存目录不可写入：%1
%2
请选择其他保存目录。</source>
        <translation>The output folder cannot be written: %1
%2
Please choose another output folder.</translation>
    </message>
    <message>
        <source>另有 %1 个文件夹</source>
        <translation>and %1 more folders</translation>
    </message>
    <message>
        <source>未选择保存目录时，输出保存到源文件旁的 outdir 文件夹，以下文件夹不可写入：
%1
请选择其他保存目录。</source>
        <translation>With no output folder chosen, outputs go to an &quot;outdir&quot; folder beside each source; these folders cannot be written:
%1
Please choose an output folder.</translation>
    </message>
    <message numerus="yes">
        <source>列表：%n 个文件</source>
        <translation>
            <numerusform>List: %n file</numerusform>
            <numerusform>List: %n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>列表：%n 个文件夹</source>
        <translation>
            <numerusform>List: %n folder</numerusform>
            <numerusform>List: %n folders</numerusform>
        </translation>
    </message>
    <message>
        <source>列表：%1，%2</source>
        <translation>List: %1, %2</translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件夹</source>
        <translation>
            <numerusform>%n folder</numerusform>
            <numerusform>%n folders</numerusform>
        </translation>
    </message>
    <message>
        <source>每个文件夹处理直接位于其中的图片；子文件夹各占一行</source>
        <translation>Each folder stands for the pictures directly inside it; sub-folders have lines of their own</translation>
    </message>
    <message>
        <source>移除所选行</source>
        <translation>Remove Selected Lines</translation>
    </message>
    <message>
        <source>移除此行</source>
        <translation>Remove This Line</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>没有可以打开文件夹的程序。保存目录位于：
%1</source>
        <translation>No program can open the folder. The output folder is:
%1</translation>
    </message>
    <message>
        <source>适应方框</source>
        <translation>Fit in box</translation>
    </message>
    <message>
        <source>宽和高都不超过方框，保持比例：横图竖图一样适用</source>
        <translation>Neither side larger than the box, the aspect kept: for landscape and portrait alike</translation>
    </message>
    <message>
        <source>长边</source>
        <translation>Long edge</translation>
    </message>
    <message>
        <source>较长的一边缩放到此像素，另一边按比例</source>
        <translation>The longer side scaled to this many pixels, the other in proportion</translation>
    </message>
    <message>
        <source>短边</source>
        <translation>Short edge</translation>
    </message>
    <message>
        <source>较短的一边缩放到此像素，另一边按比例</source>
        <translation>The shorter side scaled to this many pixels, the other in proportion</translation>
    </message>
    <message>
        <source>方框的高（像素）</source>
        <translation>Height of the box (pixels)</translation>
    </message>
    <message>
        <source>按尺寸缩放时，已小于目标尺寸的图片保持原尺寸（仍会重新编码）</source>
        <translation>When scaling to a size, images already within it keep their size (they are still re-encoded)</translation>
    </message>
    <message>
        <source>保留文件日期</source>
        <translation>Keep File Dates</translation>
    </message>
    <message>
        <source>输出文件的修改时间与源文件相同，按日期排序的相册保持原有顺序</source>
        <translation>Outputs get their source&apos;s modification time, so albums sorted by date keep their order</translation>
    </message>
    <message>
        <source>快速 JPEG 编码</source>
        <translation>Fast JPEG Encoding</translation>
    </message>
    <message>
        <source>用 libjpeg-turbo 快速编码 JPEG：快五倍以上，同样观感下文件约大 15%</source>
        <translation>Encode JPEG with libjpeg-turbo: over five times faster, files about 15 % larger at the same look</translation>
    </message>
    <message>
        <source>输出文件名与多个尺寸…</source>
        <translation>Output names and several sizes…</translation>
    </message>
    <message>
        <source>压缩：按格式命名输出文件，一次输出多个尺寸和格式</source>
        <translation>Compress: name the outputs by a pattern, write several sizes and formats at once</translation>
    </message>
</context>
<context>
    <name>batch</name>
    <message>
        <source>预设名称不能为空</source>
        <translation>A preset needs a name</translation>
    </message>
    <message>
        <source>预设名称不能包含“[”“]”或换行：%1</source>
        <translation>A preset name cannot hold “[”, “]” or a line break: %1</translation>
    </message>
    <message>
        <source>您还未选择文件或者文件已被删除</source>
        <translation>No files chosen, or the files were deleted</translation>
    </message>
    <message>
        <source>图片压缩参数设置错误，请检查</source>
        <translation>The size for compressing is not valid. Please check it.</translation>
    </message>
    <message>
        <source>图片分割参数设置错误，请检查</source>
        <translation>The strip count or height is not valid. Please check it.</translation>
    </message>
    <message>
        <source>图片合并最少选择两张图片</source>
        <translation>Choose at least two images to merge.</translation>
    </message>
    <message>
        <source>请填写合并后的文件名</source>
        <translation>Enter a name for the merged file.</translation>
    </message>
    <message>
        <source>合并后的文件名不能包含文件夹：%1</source>
        <translation>The merged file name must not contain a folder: %1</translation>
    </message>
    <message>
        <source>不支持的输出格式：%1</source>
        <translation>Unsupported output format: %1</translation>
    </message>
    <message>
        <source>处理失败：</source>
        <translation> failed: </translation>
    </message>
    <message>
        <source>输出文件与另一源文件同名，未写入：%1</source>
        <translation>Not written: the output has the same name as another source: %1</translation>
    </message>
    <message>
        <source>与列表中前面的文件相同</source>
        <translation>same file as an earlier entry of the list</translation>
    </message>
    <message>
        <source>与列表中前面的文件相同，跳过</source>
        <translation> is the same file as an earlier entry, skipped</translation>
    </message>
    <message>
        <source>非图片文件</source>
        <translation>not an image file</translation>
    </message>
    <message>
        <source>非图片文件跳过</source>
        <translation>Not an image file, skipped</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>file not found</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>转换完成</source>
        <translation> converted</translation>
    </message>
    <message>
        <source>压缩成功</source>
        <translation> compressed</translation>
    </message>
    <message>
        <source>切割成功</source>
        <translation> cut</translation>
    </message>
    <message>
        <source>的 JPEG 副本另存为：</source>
        <translation>: its JPEG copy was saved as </translation>
    </message>
    <message>
        <source>跳过无法读取的图片：</source>
        <translation>Skipped an unreadable image: </translation>
    </message>
    <message>
        <source>图片合并完成</source>
        <translation>Images merged</translation>
    </message>
    <message>
        <source>图片合并失败：</source>
        <translation>Merge failed: </translation>
    </message>
    <message>
        <source>未合并：</source>
        <translation>not merged: </translation>
    </message>
    <message>
        <source>增大</source>
        <translation>grew by</translation>
    </message>
    <message>
        <source>节省</source>
        <translation>saved</translation>
    </message>
    <message>
        <source> · %1 未开始</source>
        <translation> · %1 not started</translation>
    </message>
    <message>
        <source>合并.jpg</source>
        <translation>merged.jpg</translation>
    </message>
    <message>
        <source>切片</source>
        <translation>strip</translation>
    </message>
    <message>
        <source>：压缩后不比原文件小，已写入原文件的内容</source>
        <translation>: not smaller when compressed, the original content was written</translation>
    </message>
    <message>
        <source>：按目标大小以质量 %1 保存，%2 KiB</source>
        <translation>: saved at quality %1 for the target size, %2 KiB</translation>
    </message>
    <message>
        <source>目标大小只适用于 JPEG、WebP 和 AVIF，%1 格式无法按大小压缩</source>
        <translation>A target size applies to JPEG, WebP and AVIF only; %1 cannot be compressed to a size</translation>
    </message>
    <message>
        <source>输出文件夹为空</source>
        <translation>The output folder is empty</translation>
    </message>
    <message>
        <source>路径中有同名文件，不是文件夹</source>
        <translation>a file of that name is in the way, not a folder</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>名称过长</source>
        <translation>name too long</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>只读文件系统</source>
        <translation>read-only file system</translation>
    </message>
    <message>
        <source>无法创建输出文件夹 %1：%2</source>
        <translation>Cannot create the output folder %1: %2</translation>
    </message>
    <message>
        <source>符号链接循环</source>
        <translation>Symbolic link loop</translation>
    </message>
    <message>
        <source>没有权限读取</source>
        <translation>No permission to read it</translation>
    </message>
    <message>
        <source>文件名过长</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <source>符号链接指向的文件不存在</source>
        <translation>The symbolic link points to a file that does not exist</translation>
    </message>
    <message>
        <source>是文件夹，不是文件</source>
        <translation>It is a folder, not a file</translation>
    </message>
    <message>
        <source>不是普通文件（管道、设备或套接字）</source>
        <translation>Not a regular file (a pipe, device or socket)</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>输出文件已存在</source>
        <translation>The output file exists</translation>
    </message>
    <message>
        <source>：输出文件已存在，跳过</source>
        <translation>: the output file exists, skipped</translation>
    </message>
    <message>
        <source>源文件有 %1 帧，输出只能保存第一帧，未替换源文件</source>
        <translation>The source has %1 frames and the output can hold only the first: the source was not replaced</translation>
    </message>
    <message>
        <source>合并文件已存在，跳过：</source>
        <translation>The merged file exists, skipped: </translation>
    </message>
    <message>
        <source>文件名不是有效的 UTF-8 编码，为免误删其他文件，未处理</source>
        <translation>The file name is not valid UTF-8; not processed, so that no other file is touched</translation>
    </message>
    <message>
        <source>：同名文件已存在，另存为 %1</source>
        <translation>: a file of that name exists, saved as %1</translation>
    </message>
    <message>
        <source>：同名切片已存在，切片以 %1 命名</source>
        <translation>: pieces of that name exist, the pieces are named after %1</translation>
    </message>
    <message>
        <source>章节</source>
        <translation>chapter</translation>
    </message>
    <message>
        <source>：%1 张图片拼接后切成 %2 块</source>
        <translation>: %1 images stitched and cut into %2 strips</translation>
    </message>
    <message>
        <source>：已拼入 %1 的切片</source>
        <translation>: stitched into the strips of %1</translation>
    </message>
    <message>
        <source>所在文件夹的图片未能拼接切割</source>
        <translation>the images of its folder could not be stitched and cut</translation>
    </message>
    <message>
        <source>；本文件夹 %1 张图片拼接后切割</source>
        <translation>; the %1 images of this folder stitched, then cut</translation>
    </message>
    <message>
        <source>新文件</source>
        <translation>new file</translation>
    </message>
    <message>
        <source>替换本程序上次的输出</source>
        <translation>replaces this program&apos;s earlier output</translation>
    </message>
    <message>
        <source>替换已有文件</source>
        <translation>replaces the existing file</translation>
    </message>
    <message>
        <source>替换源文件本身</source>
        <translation>replaces the source itself</translation>
    </message>
    <message>
        <source>同名文件已存在，另取新名</source>
        <translation>a file of that name exists, new name</translation>
    </message>
    <message>
        <source>已存在，跳过</source>
        <translation>exists, skipped</translation>
    </message>
    <message>
        <source>不处理：</source>
        <translation>not processed: </translation>
    </message>
    <message>
        <source>非图片文件，跳过</source>
        <translation>not an image, skipped</translation>
    </message>
    <message>
        <source>；源文件移入回收站</source>
        <translation>; the source goes to the trash</translation>
    </message>
    <message>
        <source>合并为 %1 (%2)</source>
        <translation>merged into %1 (%2)</translation>
    </message>
    <message>
        <source>未删除：</source>
        <translation> not deleted: </translation>
    </message>
    <message>
        <source>没有输出文件</source>
        <translation>no output file</translation>
    </message>
    <message>
        <source>输出文件不完整：%1</source>
        <translation>the output file is incomplete: %1</translation>
    </message>
    <message>
        <source>输出文件夹无法写入磁盘</source>
        <translation>the output folder could not be written to disk</translation>
    </message>
    <message>
        <source>源文件有 %1 帧，输出只有 %2 帧</source>
        <translation>the source has %1 frames, its output only %2</translation>
    </message>
    <message>
        <source>文件已不在原处</source>
        <translation>the file is no longer where it was</translation>
    </message>
    <message>
        <source>本次的输出文件与它同名</source>
        <translation>an output of this run has its name</translation>
    </message>
    <message>
        <source>文件在处理期间被改动或替换</source>
        <translation>the file was changed or replaced while it was processed</translation>
    </message>
    <message>
        <source>未删除：无法移入回收站（%1）</source>
        <translation> not deleted: it cannot go to the trash (%1)</translation>
    </message>
    <message>
        <source>背景颜色应为 #rrggbb 形式：%1</source>
        <translation>The background colour must be written as #rrggbb: %1</translation>
    </message>
    <message>
        <source>最大高度不能为负数</source>
        <translation>The max height cannot be negative</translation>
    </message>
    <message>
        <source>无法添加水印：%1</source>
        <translation>Cannot add the watermark: %1</translation>
    </message>
    <message>
        <source>：非图片文件跳过</source>
        <translation>: not an image file, skipped</translation>
    </message>
    <message>
        <source>：源文件有 %1 帧，%2 只保存第一帧</source>
        <translation>: the source has %1 frames, %2 keeps only the first</translation>
    </message>
    <message>
        <source>：第 %1 块下边界上下 %2 像素内没有空白行，在原定位置切割</source>
        <translation>: no blank row within %2 pixels of the planned cut below strip(s) %1; cut there</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>合并的间距和列数不能为负数</source>
        <translation>The merge gap and columns cannot be negative</translation>
    </message>
    <message>
        <source>：自动质量 %1，距离 %2</source>
        <translation>: automatic quality %1, distance %2</translation>
    </message>
    <message>
        <source>：自动质量未达到目标距离 %1，以质量 %2 保存，距离 %3</source>
        <translation>: automatic quality did not reach the target distance %1, saved at quality %2, distance %3</translation>
    </message>
    <message>
        <source>：自动质量超出目标大小，按目标大小以质量 %1 保存，%2 KiB，距离 %3</source>
        <translation>: automatic quality was above the target size, saved at quality %1 for the target size, %2 KiB, distance %3</translation>
    </message>
    <message>
        <source>保留原文件（新文件不更小）</source>
        <translation>Source kept (the new file was not smaller)</translation>
    </message>
    <message>
        <source>自动质量 %1 · 距离 %2%3</source>
        <translation>Auto quality %1 · distance %2%3</translation>
    </message>
    <message>
        <source>（未达到目标 %1）</source>
        <translation> (target %1 not reached)</translation>
    </message>
    <message>
        <source>质量 %1 · %2 KiB</source>
        <translation>Quality %1 · %2 KiB</translation>
    </message>
    <message>
        <source> · 距离 %1</source>
        <translation> · distance %1</translation>
    </message>
    <message>
        <source>有合并文件未写成，源文件均未移入回收站</source>
        <translation>A merged file was not written; no source was moved to the trash</translation>
    </message>
    <message>
        <source>图片合并完成：</source>
        <translation>Images merged: </translation>
    </message>
    <message>
        <source>，高 %1 像素</source>
        <translation>, %1 px high</translation>
    </message>
    <message>
        <source>，超出最大高度 %1 像素</source>
        <translation>, over the maximum height of %1 px</translation>
    </message>
    <message>
        <source>，宽 %1 像素</source>
        <translation>, %1 px wide</translation>
    </message>
    <message>
        <source>，超出 %1 格式的上限 %2 像素，无法写入</source>
        <translation>, over the %1 format's limit of %2 px: cannot be written</translation>
    </message>
    <message>
        <source>合并图超出 %1 格式的上限（每边最多 %2 像素），按上限分为 %3 个文件</source>
        <translation>The merged picture is over the %1 format's limit (at most %2 px a side): split at the limit into %3 files</translation>
    </message>
    <message>
        <source>图片合并失败：%1：%2</source>
        <translation>Merge failed: %1: %2</translation>
    </message>
    <message>
        <source>：未能自动选择质量，以质量 %1 保存</source>
        <translation>: the quality could not be chosen automatically; saved at quality %1</translation>
    </message>
    <message>
        <source>质量 %1（未能自动选择）</source>
        <translation>Quality %1 (not chosen automatically)</translation>
    </message>
    <message>
        <source>同一批图片上次合并的文件，不在本次输出之列，保持不变：</source>
        <translation>A file of an earlier merge of the same images, not among this run&apos;s outputs, left unchanged: </translation>
    </message>
    <message>
        <source>；源文件有 %1 帧，输出只有 %2 帧，不移入回收站</source>
        <translation>; the source has %1 frames, the output only %2: not moved to the trash</translation>
    </message>
    <message>
        <source>%1 成功 · %2 失败 · %3 跳过 · %4 %5 MiB (%6 %)</source>
        <translation>%1 done · %2 failed · %3 skipped · %4 %5 MiB (%6 %)</translation>
    </message>
    <message>
        <source>；比源文件大则不写入，源文件保留</source>
        <translation>; not written if larger than the source, which then stays</translation>
    </message>
    <message>
        <source>输出比源文件大，未写入</source>
        <translation>Output larger than the source: not written</translation>
    </message>
    <message>
        <source>：输出比源文件大（%1 字节，源文件 %2 字节），未写入，源文件保留</source>
        <translation>: the output is larger than the source (%1 bytes, source %2 bytes): not written, the source stays</translation>
    </message>
    <message>
        <source>：%1 在处理期间被改动，未替换，输出另存为 %2</source>
        <translation>: %1 changed during the run and was not replaced; the output was saved as %2</translation>
    </message>
    <message>
        <source>：源文件的元数据已损坏，输出不含其元数据</source>
        <translation>: the source&apos;s metadata is damaged; the output carries none of it</translation>
    </message>
    <message>
        <source>：源文件有 %1 帧，输出只保存了 %2 帧</source>
        <translation>: the source has %1 frames, the output keeps %2 of them</translation>
    </message>
    <message>
        <source>：上次切割的文件不在本次输出之列，保持不变：%1</source>
        <translation>: a piece of an earlier cut that this cut did not write stays as it was: %1</translation>
    </message>
    <message>
        <source>未写入：</source>
        <translation>not written: </translation>
    </message>
    <message>
        <source>未写入：同一合并的另一文件失败</source>
        <translation>not written: another file of the same merge failed</translation>
    </message>
    <message>
        <source>%1 在处理期间被改动，未替换，输出另存为 %2</source>
        <translation>%1 changed during the run and was not replaced; the output was saved as %2</translation>
    </message>
    <message>
        <source>源文件有 %1 帧，输出只有 %2 帧，未替换源文件</source>
        <translation>The source has %1 frames and the output can hold only %2: the source was not replaced</translation>
    </message>
    <message>
        <source>输出文件在处理期间被改动：%1</source>
        <translation>an output was changed during the run: %1</translation>
    </message>
    <message>
        <source>输出与源文件格式相同，源文件保留</source>
        <translation>the output has the source&apos;s format, so the source was kept</translation>
    </message>
    <message>
        <source>由文件夹列入，源文件保留</source>
        <translation>listed through its folder, so the source was kept</translation>
    </message>
    <message>
        <source>后面的条目写入同一输出文件，源文件保留</source>
        <translation>a later entry writes the same output, so the source was kept</translation>
    </message>
    <message>
        <source>有输出文件已存在而跳过，源文件保留</source>
        <translation>an output exists and was skipped, so the source was kept</translation>
    </message>
    <message>
        <source>：%1</source>
        <translation>: %1</translation>
    </message>
    <message>
        <source>；%1</source>
        <translation>; %1</translation>
    </message>
    <message>
        <source>文件名格式不能为空</source>
        <translation>The name pattern cannot be empty</translation>
    </message>
    <message>
        <source>文件名格式不能包含文件夹：%1</source>
        <translation>The name pattern cannot hold a folder: %1</translation>
    </message>
    <message>
        <source>文件名格式中有未知的占位符：%1</source>
        <translation>Unknown placeholder in the name pattern: %1</translation>
    </message>
    <message>
        <source>输出多个尺寸时，文件名格式须含 {width} 或 {height}</source>
        <translation>With several sizes the name pattern needs {width} or {height}</translation>
    </message>
    <message>
        <source>：%1 已存在，跳过</source>
        <translation>: %1 exists, skipped</translation>
    </message>
    <message>
        <source>：%1 比源文件大，未写入</source>
        <translation>: %1 would be larger than the source, not written</translation>
    </message>
    <message>
        <source>：输出比源文件大，未写入，源文件保留</source>
        <translation>: the outputs would be larger than the source, not written; the source stays</translation>
    </message>
    <message>
        <source>转换完成，共 %1 个文件</source>
        <translation> converted, %1 files</translation>
    </message>
    <message>
        <source>压缩成功，共 %1 个文件</source>
        <translation> compressed, %1 files</translation>
    </message>
    <message>
        <source>：有输出未写入，源文件保留</source>
        <translation>: not every output was written, the source stays</translation>
    </message>
    <message>
        <source>文件名格式给出的文件名无效：%1</source>
        <translation>The name pattern gives an invalid file name: %1</translation>
    </message>
    <message>
        <source>，%1×%2 像素</source>
        <translation>, %1×%2 px</translation>
    </message>
</context>
<context>
    <name>cli</name>
    <message>
        <source>新文件</source>
        <translation>new file</translation>
    </message>
    <message>
        <source>替换本程序上次的输出</source>
        <translation>replaces this program&apos;s earlier output</translation>
    </message>
    <message>
        <source>替换已有文件</source>
        <translation>replaces the existing file</translation>
    </message>
    <message>
        <source>替换源文件本身</source>
        <translation>replaces the source itself</translation>
    </message>
    <message>
        <source>同名文件已存在，另取新名</source>
        <translation>name taken, saved under a free name</translation>
    </message>
    <message>
        <source>已存在，跳过</source>
        <translation>exists, skipped</translation>
    </message>
    <message>
        <source>%1 个文件</source>
        <translation>%1 files</translation>
    </message>
    <message>
        <source>写入源文件的内容</source>
        <translation>the source&apos;s own bytes</translation>
    </message>
    <message>
        <source>质量 %1（按目标大小）</source>
        <translation>quality %1 (chosen for the target size)</translation>
    </message>
    <message>
        <source>质量 %1</source>
        <translation>quality %1</translation>
    </message>
    <message>
        <source>不保留元数据</source>
        <translation>no metadata kept</translation>
    </message>
    <message>
        <source>保留 EXIF 和 XMP（含 GPS 位置）</source>
        <translation>EXIF and XMP kept, with the GPS position</translation>
    </message>
    <message>
        <source>保留 EXIF 和 XMP（不含 GPS 位置）</source>
        <translation>EXIF and XMP kept, without the GPS position</translation>
    </message>
    <message>
        <source>%1 个/秒</source>
        <translation>%1 files/s</translation>
    </message>
    <message>
        <source>剩余 %1</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source>自动质量 %1，距离 %2</source>
        <translation>automatic quality %1, distance %2</translation>
    </message>
</context>
<context>
    <name>imaging</name>
    <message>
        <source>动画 PNG 已损坏</source>
        <translation>the animated PNG is damaged</translation>
    </message>
    <message>
        <source>动画 PNG 不完整：文件在第 %1 帧之前结束</source>
        <translation>the animated PNG is incomplete: the file ends before frame %1</translation>
    </message>
    <message>
        <source>动画 PNG 的第 %1 帧超出画布</source>
        <translation>frame %1 of the animated PNG lies outside its canvas</translation>
    </message>
    <message>
        <source>动画 PNG 的帧无法共用一个文件头</source>
        <translation>the frames cannot share one animated PNG header</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>out of memory</translation>
    </message>
    <message>
        <source>写入文件失败：%1</source>
        <translation>could not write the file: %1</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>图片超出 BMP 格式的大小上限</source>
        <translation>the image is too large for the BMP format</translation>
    </message>
    <message>
        <source>写入的文件无法读回：%1</source>
        <translation>the written file does not read back: %1</translation>
    </message>
    <message>
        <source>BMP 文件头不完整</source>
        <translation>the BMP header is incomplete</translation>
    </message>
    <message>
        <source>不是 24 位未压缩的 BMP 文件</source>
        <translation>not an uncompressed 24-bit BMP file</translation>
    </message>
    <message>
        <source>写入的文件尺寸不符（%1 x %2）</source>
        <translation>the written file has the wrong size (%1 x %2)</translation>
    </message>
    <message>
        <source>BMP 文件大小不符</source>
        <translation>the BMP file has the wrong length</translation>
    </message>
    <message>
        <source>无法读取文件：%1</source>
        <translation>cannot read the file: %1</translation>
    </message>
    <message>
        <source>缩放参数无效：%1</source>
        <translation>invalid size value: %1</translation>
    </message>
    <message>
        <source>缩放后的尺寸无效</source>
        <translation>the scaled size is not valid</translation>
    </message>
    <message>
        <source>结果 %1 x %2 超出像素上限 %3</source>
        <translation>the result %1 x %2 exceeds the pixel limit of %3</translation>
    </message>
    <message>
        <source>缩放失败</source>
        <translation>scaling failed</translation>
    </message>
    <message>
        <source>第 %1 块：%2</source>
        <translation>strip %1: %2</translation>
    </message>
    <message>
        <source>切割失败</source>
        <translation>cutting failed</translation>
    </message>
    <message>
        <source>切块过大，无法在内存中切割</source>
        <translation>The strips are too large to cut in memory</translation>
    </message>
    <message>
        <source>切割参数无效：%1</source>
        <translation>invalid strip value: %1</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>image</translation>
    </message>
    <message>
        <source>%1 文件已损坏或不完整</source>
        <translation>the %1 file is damaged or incomplete</translation>
    </message>
    <message>
        <source>不是可识别的图片文件</source>
        <translation>not a recognised image file</translation>
    </message>
    <message>
        <source>不支持的图片格式</source>
        <translation>unsupported image format</translation>
    </message>
    <message>
        <source>图片尺寸无效（%1 x %2）</source>
        <translation>invalid image size (%1 x %2)</translation>
    </message>
    <message>
        <source>图片过大（%1 x %2 像素，上限 %3 像素）</source>
        <translation>the image is too large (%1 x %2 pixels, limit %3 pixels)</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>file not found</translation>
    </message>
    <message>
        <source>文件为空</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>文件未打开</source>
        <translation>the file is not open</translation>
    </message>
    <message>
        <source>不支持的输出格式：%1</source>
        <translation>Unsupported output format: %1</translation>
    </message>
    <message>
        <source>可合并的图片少于两张</source>
        <translation>fewer than two images can be merged</translation>
    </message>
    <message>
        <source>合并结果 %1 x %2 超出像素上限 %3</source>
        <translation>the merged image %1 x %2 exceeds the pixel limit of %3</translation>
    </message>
    <message>
        <source>无法组合图片</source>
        <translation>cannot combine the images</translation>
    </message>
    <message>
        <source>无法解码的 WebP 文件</source>
        <translation>cannot decode the WebP file</translation>
    </message>
    <message>
        <source>无法解码的 WebP 文件（不支持动画 WebP）</source>
        <translation>cannot decode the WebP file (animated WebP is not supported)</translation>
    </message>
    <message>
        <source>内存不足，无法解码 WebP 文件</source>
        <translation>not enough memory to decode the WebP file</translation>
    </message>
    <message>
        <source>无法解码的 WebP 文件：%1</source>
        <translation>cannot decode the WebP file: %1</translation>
    </message>
    <message>
        <source>画布尺寸为零，无法保存</source>
        <translation>the canvas is empty, nothing to save</translation>
    </message>
    <message>
        <source>结果 %1 x %2 超出 %3 格式的上限：每边最多 %4 像素%5</source>
        <translation>the result %1 x %2 exceeds the limit of the %3 format: at most %4 pixels a side%5</translation>
    </message>
    <message>
        <source>（libjpeg 的上限）</source>
        <translation> (a limit of libjpeg)</translation>
    </message>
    <message>
        <source>输出文件夹不存在：%1</source>
        <translation>the output folder does not exist: %1</translation>
    </message>
    <message>
        <source>无法写入输出文件夹：%1</source>
        <translation>cannot write to the output folder: %1</translation>
    </message>
    <message>
        <source>磁盘空间不足，无法写入 %1 文件</source>
        <translation>the disk is full, cannot write the %1 file</translation>
    </message>
    <message>
        <source>生成 %1 文件失败</source>
        <translation>could not encode the %1 file</translation>
    </message>
    <message>
        <source>无法把文件写入磁盘</source>
        <translation>could not flush the file to disk</translation>
    </message>
    <message>
        <source>无法替换目标文件：%1</source>
        <translation>cannot replace the target file: %1</translation>
    </message>
    <message>
        <source>图片过大（%1 x %2 像素）：%3 每边最多 %4 像素（libheif 的上限）</source>
        <translation>the image is too large (%1 x %2 pixels): %3 allows at most %4 pixels a side (a limit of libheif)</translation>
    </message>
    <message>
        <source>无法压缩到 %1 KiB 以内：质量 %2 时最小为 %3 KiB</source>
        <translation>cannot compress to %1 KiB: at quality %2 the smallest is %3 KiB</translation>
    </message>
    <message>
        <source>无法写入文件：%1</source>
        <translation>cannot write the file: %1</translation>
    </message>
    <message>
        <source>无法读取源文件</source>
        <translation>cannot read the source file</translation>
    </message>
    <message>
        <source>写入的文件大小不符</source>
        <translation>the written file has the wrong length</translation>
    </message>
    <message>
        <source>WebP 文件声明的大小（%1 MiB）过大</source>
        <translation>The WebP file declares a size too large (%1 MiB)</translation>
    </message>
    <message>
        <source>TIFF（旧式 JPEG 压缩）暂不支持</source>
        <translation>TIFF with old-style JPEG compression is not supported</translation>
    </message>
    <message>
        <source>TIFF（色度子采样的 YCbCr）暂不支持</source>
        <translation>TIFF with subsampled YCbCr colour is not supported</translation>
    </message>
    <message>
        <source>图片过大（%1 帧，共 %2 x %3 像素，上限 %4 像素）</source>
        <translation>Image too large (%1 frames, %2 x %3 pixels in all, limit %4 pixels)</translation>
    </message>
    <message>
        <source>水印设置中没有开启文字水印（含文字）或图片水印</source>
        <translation>the watermark settings switch on neither a text watermark (with text) nor a picture watermark</translation>
    </message>
    <message>
        <source>水印图片无法读取</source>
        <translation>the watermark picture cannot be read</translation>
    </message>
    <message>
        <source>文字水印需要字体，本程序未启用字体支持</source>
        <translation>a text watermark needs fonts, which this program was started without</translation>
    </message>
    <message>
        <source>水印设置文件不存在：%1</source>
        <translation>the watermark settings file does not exist: %1</translation>
    </message>
    <message>
        <source>水印图片无法读取：%1</source>
        <translation>the watermark picture cannot be read: %1</translation>
    </message>
    <message>
        <source>没有可合并的图片</source>
        <translation>No image could be merged</translation>
    </message>
    <message>
        <source>水印设置文件无法读取：%1</source>
        <translation>the watermark settings could not be read: %1</translation>
    </message>
    <message>
        <source>无法先把要替换的文件移入回收站：%1（%2）</source>
        <translation>could not first move the file to be replaced into the trash: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>pixvane</name>
    <message>
        <source>由软件包安装：更新请用软件包管理器。</source>
        <translation>Installed from a package: updates come from your package manager.</translation>
    </message>
</context>
<context>
    <name>pixvane::MainUpdater</name>
    <message>
        <source>在线升级提示</source>
        <translation>Update available</translation>
    </message>
    <message>
        <source>检测到软件有新的更新<byte value="xd"/>
</source>
        <translation>A new release is available<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>友情提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>升级程序不存在，请先下载升级程序</source>
        <translation>The updater is missing. Please download it first.</translation>
    </message>
    <message>
        <source>无法启动升级程序</source>
        <translation>Cannot start the updater</translation>
    </message>
    <message>
        <source>升级程序更新(00.00%)</source>
        <translation>Updating the updater (00.00%)</translation>
    </message>
    <message>
        <source>升级程序更新(</source>
        <translation>Updating the updater (</translation>
    </message>
    <message>
        <source>升级程序更新(100.00%)</source>
        <translation>Updating the updater (100.00%)</translation>
    </message>
    <message>
        <source>升级程序更新失败</source>
        <translation>The updater could not be updated</translation>
    </message>
    <message>
        <source>升级文件不存在,请确认</source>
        <translation>The updater is missing</translation>
    </message>
    <message>
        <source>当前软件为最新版本无须升级</source>
        <translation>You have the latest release</translation>
    </message>
    <message>
        <source>当前软件可以升级</source>
        <translation>A newer release is available</translation>
    </message>
    <message>
        <source>线上主版本：</source>
        <translation>Latest version: </translation>
    </message>
    <message>
        <source>当前主版本：</source>
        <translation>Your version: </translation>
    </message>
    <message>
        <source>线上子版本：</source>
        <translation>Latest build: </translation>
    </message>
    <message>
        <source>当前子版本：</source>
        <translation>Your build: </translation>
    </message>
    <message>
        <source>您还未连网,请检查您的网络连</source>
        <translation>You are offline. Please check your network connection.</translation>
    </message>
    <message>
        <source>正在检查更新……</source>
        <translation>Checking for updates…</translation>
    </message>
    <message>
        <source>无法连接升级服务，请检查网络后再试。软件没有关闭。</source>
        <translation>Cannot reach the update service. Check the network and try again. The program stays open.</translation>
    </message>
</context>
<context>
    <name>pixvane::OutputNamesDialog</name>
    <message>
        <source>输出文件名与多个尺寸</source>
        <translation>Output names and several sizes</translation>
    </message>
    <message>
        <source>文件名格式</source>
        <translation>Name pattern</translation>
    </message>
    <message>
        <source>多个尺寸</source>
        <translation>Several sizes</translation>
    </message>
    <message>
        <source>多个格式</source>
        <translation>Several formats</translation>
    </message>
    <message>
        <source>占位符：{name} 源文件名，{ext} 源扩展名，{width} {height} 输出的宽和高，{n} 在列表中的序号，{date} 拍摄日期（没有时为修改日期）。扩展名总是输出格式的。</source>
        <translation>Placeholders: {name} the source's name, {ext} its extension, {width} {height} the output's width and height, {n} the number in the list, {date} the date taken (else the date modified). The extension is always the output format's.</translation>
    </message>
    <message>
        <source>尺寸和格式用逗号分隔，每个源文件按每种尺寸和格式各输出一个文件；多个尺寸时文件名默认为 {name}_{width}。留空则用主界面的设置。</source>
        <translation>Sizes and formats are comma-separated; each source gives one file per size and format. With several sizes the names default to {name}_{width}. Empty: the main window's settings.</translation>
    </message>
    <message>
        <source>文件名格式不能为空</source>
        <translation>The name pattern cannot be empty</translation>
    </message>
    <message>
        <source>文件名格式不能包含文件夹：%1</source>
        <translation>The name pattern cannot hold a folder: %1</translation>
    </message>
    <message>
        <source>文件名格式中有未知的占位符：%1</source>
        <translation>Unknown placeholder in the name pattern: %1</translation>
    </message>
    <message>
        <source>多个尺寸应为逗号分隔的宽x高，如 800x600,1600x1200</source>
        <translation>Several sizes are comma-separated WxH, e.g. 800x600,1600x1200</translation>
    </message>
    <message>
        <source>多个尺寸应为逗号分隔的正整数，如 480,960</source>
        <translation>Several sizes are comma-separated whole numbers, e.g. 480,960</translation>
    </message>
    <message>
        <source>不支持的输出格式：%1</source>
        <translation>Unsupported output format: %1</translation>
    </message>
    <message>
        <source>输出多个尺寸时，文件名格式须含 {width} 或 {height}</source>
        <translation>With several sizes the name pattern needs {width} or {height}</translation>
    </message>
</context>
<context>
    <name>pixvane::TForm1</name>
    <message>
        <source>TalmoreVarnelo在线升级程序</source>
        <translation>TalmoreVarnelo Updater</translation>
    </message>
    <message>
        <source>需要升级的文件列表</source>
        <translation>Files to update</translation>
    </message>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>更新时间</source>
        <translation>Updated</translation>
    </message>
    <message>
        <source>当前进度</source>
        <translation>Current file</translation>
    </message>
    <message>
        <source>总进度</source>
        <translation>Overall</translation>
    </message>
    <message>
        <source>已下载</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>预计还需</source>
        <translation>Time left</translation>
    </message>
    <message>
        <source>00.00 秒</source>
        <translation>00.00 s</translation>
    </message>
    <message>
        <source>总共用时</source>
        <translation>Elapsed</translation>
    </message>
    <message>
        <source>0 秒</source>
        <translation>0 s</translation>
    </message>
    <message>
        <source>一键升级</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>取消升级</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>打开软件</source>
        <translation>Open pixvane</translation>
    </message>
    <message>
        <source>应答为空</source>
        <translation>the answer is empty</translation>
    </message>
    <message>
        <source>应答中没有&quot;status&quot;</source>
        <translation>the answer has no &quot;status&quot;</translation>
    </message>
    <message>
        <source>可能是网络错误,请检查网络
未能读取升级文件列表:</source>
        <translation>Perhaps a network problem: please check your connection.
Could not read the list of update files: </translation>
    </message>
    <message>
        <source>文件共：</source>
        <translation>Total: </translation>
    </message>
    <message>
        <source>未能取得升级文件列表,正在重试</source>
        <translation>Could not get the list of update files, retrying</translation>
    </message>
    <message>
        <source>正在升级</source>
        <translation>Updating…</translation>
    </message>
    <message>
        <source>无法创建目录 %1</source>
        <translation>cannot create the folder %1</translation>
    </message>
    <message>
        <source>第%1行</source>
        <translation>row %1</translation>
    </message>
    <message>
        <source>开始升级</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>升级已取消</source>
        <translation>Update cancelled</translation>
    </message>
    <message>
        <source>软件升级成功,正在打开主程序</source>
        <translation>Update complete, starting pixvane</translation>
    </message>
    <message>
        <source>升级未完成,%1个文件失败:%2</source>
        <translation>Update incomplete, failed files (%1): %2</translation>
    </message>
    <message>
        <source>等</source>
        <translation> and more</translation>
    </message>
    <message>
        <source>无法启动主程序</source>
        <translation>Cannot start pixvane</translation>
    </message>
    <message>
        <source> 秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>路径不合法,已跳过</source>
        <translation>Invalid path, skipped</translation>
    </message>
    <message>
        <source>条目无效,已跳过</source>
        <translation>Invalid entry, skipped</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>在线升级</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>主程序已重新打开。</source>
        <translation>The main program has been started again.</translation>
    </message>
    <message>
        <source>无法启动主程序，请点击“打开软件”。</source>
        <translation>Cannot start the main program: click &quot;Open pixvane&quot;.</translation>
    </message>
</context>
<context>
    <name>pixvane::TForm_down</name>
    <message>
        <source>当前状态：准备下载</source>
        <translation>Status: ready to download</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>准备下载：</source>
        <translation>Ready to download:</translation>
    </message>
    <message>
        <source>下载失败：</source>
        <translation> download failed: </translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation> download failed</translation>
    </message>
    <message>
        <source>下载完成</source>
        <translation> downloaded</translation>
    </message>
    <message>
        <source>无法打开 </source>
        <translation>Cannot open </translation>
    </message>
    <message>
        <source>已下载</source>
        <translation>Downloaded </translation>
    </message>
    <message>
        <source>，预计需</source>
        <translation>, about </translation>
    </message>
    <message>
        <source>秒</source>
        <translation> s</translation>
    </message>
    <message>
        <source>，用时</source>
        <translation>, took </translation>
    </message>
    <message>
        <source>远程协助</source>
        <translation>Remote Help</translation>
    </message>
    <message>
        <source>开始下载</source>
        <comment>after the name of the file fetched</comment>
        <translation>: download started</translation>
    </message>
    <message>
        <source>开始下载</source>
        <comment>log line</comment>
        <translation>Download started</translation>
    </message>
</context>
<context>
    <name>pixvane::Tform_water</name>
    <message>
        <source>友情提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>文字LOGO</source>
        <translation>Text logo</translation>
    </message>
    <message>
        <source>水印设置</source>
        <translation>Watermark Settings</translation>
    </message>
    <message>
        <source>图片水印设置</source>
        <translation>Picture watermark</translation>
    </message>
    <message>
        <source>开启图片水印总开关</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>图片水印位置</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>边距</source>
        <translation>Margin</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>文字水印设置</source>
        <translation>Text watermark</translation>
    </message>
    <message>
        <source>文字水印开关</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>阴影</source>
        <translation>Shadow</translation>
    </message>
    <message>
        <source>阴影颜色</source>
        <translation>Shadow colour</translation>
    </message>
    <message>
        <source>文字水印位置</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>字大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>字边距</source>
        <translation>Margin</translation>
    </message>
    <message>
        <source>加粗</source>
        <translation>Bold</translation>
    </message>
    <message>
        <source>倾斜</source>
        <translation>Italic</translation>
    </message>
    <message>
        <source>下划线</source>
        <translation>Underline</translation>
    </message>
    <message>
        <source>删除线</source>
        <translation>Strikeout</translation>
    </message>
    <message>
        <source>文字颜色</source>
        <translation>Text colour</translation>
    </message>
    <message>
        <source>文字</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>X轴修正</source>
        <translation>X offset</translation>
    </message>
    <message>
        <source>Y轴修正</source>
        <translation>Y offset</translation>
    </message>
    <message>
        <source>旋转</source>
        <translation>Rotation</translation>
    </message>
    <message>
        <source>平铺</source>
        <translation>Tile</translation>
    </message>
    <message>
        <source>保存配置</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>保存配置后，这里显示水印效果</source>
        <translation>Save to preview the watermark here</translation>
    </message>
    <message>
        <source>“%1”必须是整数，水印配置未保存。</source>
        <translation>“%1” must be a whole number. The watermark settings were not saved.</translation>
    </message>
    <message>
        <source>水印配置保存失败：%1</source>
        <translation>Could not save the watermark settings: %1</translation>
    </message>
    <message>
        <source>正在下载示例图片……</source>
        <translation>Downloading the sample picture…</translation>
    </message>
    <message>
        <source>示例图片下载失败，无法预览水印。
%1</source>
        <translation>The sample picture could not be downloaded, so there is no preview.
%1</translation>
    </message>
    <message>
        <source>无法预览水印。
%1</source>
        <translation>Cannot preview the watermark.
%1</translation>
    </message>
    <message>
        <source>水印配置保存成功</source>
        <translation>Watermark settings saved</translation>
    </message>
    <message>
        <source>不透明度</source>
        <translation>Opacity</translation>
    </message>
    <message>
        <source>0 时不显示图片水印</source>
        <translation>At 0 the picture watermark is not shown</translation>
    </message>
</context>
<context>
    <name>preview</name>
    <message>
        <source>区域太小，无法计算差异</source>
        <translation>The area is too small to measure the difference</translation>
    </message>
    <message>
        <source>无法计算差异：%1</source>
        <translation>Could not measure the difference: %1</translation>
    </message>
    <message>
        <source>无法计算差异</source>
        <translation>Could not measure the difference</translation>
    </message>
    <message>
        <source>无法显示 %1：%2</source>
        <translation>Cannot show %1: %2</translation>
    </message>
    <message>
        <source>区域在图片之外</source>
        <translation>The area lies outside the picture</translation>
    </message>
</context>
<context>
    <name>shellparts</name>
    <message>
        <source>友情提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>即将打开远程协助工具吗，等待几秒，程序启动后，请将设备代码和临时密码发给我们</source>
        <translation>Open the remote help tool? It takes a few seconds to start; then send us its device code and temporary password.</translation>
    </message>
    <message>
        <source>无法启动远程协助工具，请再点一次重新下载</source>
        <translation>Cannot start the remote help tool. Click again to download it anew.</translation>
    </message>
    <message>
        <source>无法启动远程协助工具</source>
        <translation>Cannot start the remote help tool</translation>
    </message>
    <message>
        <source>您还未下载远程协助工具，系统将下载远程协助工具</source>
        <translation>The remote help tool is not downloaded yet. Download it now?</translation>
    </message>
    <message>
        <source>您取消了操作</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>远程协助工具下载(首次运行时会显示此下载窗口)</source>
        <translation>Remote Help Download (shown on first use only)</translation>
    </message>
    <message>
        <source>远程协助工具</source>
        <translation>Remote help tool</translation>
    </message>
</context>
<context>
    <name>startup</name>
    <message>
        <source>桌面文件夹不存在：%1</source>
        <translation>The desktop folder does not exist: %1</translation>
    </message>
    <message>
        <source>无法创建快捷方式</source>
        <translation>Cannot create the shortcut</translation>
    </message>
    <message>
        <source>无法写入快捷方式：%1</source>
        <translation>Cannot write the shortcut: %1</translation>
    </message>
</context>
<context>
    <name>update</name>
    <message>
        <source>路径不合法（%1）：%2</source>
        <translation>invalid path (%1): %2</translation>
    </message>
    <message>
        <source>空文件名</source>
        <translation>empty file name</translation>
    </message>
    <message>
        <source>绝对路径</source>
        <translation>absolute path</translation>
    </message>
    <message>
        <source>含有冒号</source>
        <translation>contains a colon</translation>
    </message>
    <message>
        <source>含有控制字符</source>
        <translation>contains control characters</translation>
    </message>
    <message>
        <source>不是文件</source>
        <translation>not a file</translation>
    </message>
    <message>
        <source>上级目录</source>
        <translation>parent folder</translation>
    </message>
    <message>
        <source>不在程序目录内</source>
        <translation>outside the program folder</translation>
    </message>
    <message>
        <source>对象</source>
        <translation>an object</translation>
    </message>
    <message>
        <source>数组</source>
        <translation>an array</translation>
    </message>
    <message>
        <source>文本</source>
        <translation>a text</translation>
    </message>
    <message>
        <source>数字</source>
        <translation>a number</translation>
    </message>
    <message>
        <source>布尔值</source>
        <translation>a boolean</translation>
    </message>
    <message>
        <source>应答状态为%1,不是1</source>
        <translation>the answer status is %1, not 1</translation>
    </message>
    <message>
        <source>应答为空</source>
        <translation>the answer is empty</translation>
    </message>
    <message>
        <source>应答不是有效的JSON(%1,位置%2)</source>
        <translation>the answer is not valid JSON (%1 at offset %2)</translation>
    </message>
    <message>
        <source>应答不是JSON对象</source>
        <translation>the answer is not a JSON object</translation>
    </message>
    <message>
        <source>应答中没有updatelist</source>
        <translation>the answer has no updatelist</translation>
    </message>
    <message>
        <source>updatelist不是数组,而是%1</source>
        <translation>updatelist is not an array but %1</translation>
    </message>
    <message>
        <source>tofilename不是文本:%1</source>
        <translation>tofilename is not a text: %1</translation>
    </message>
    <message>
        <source>友情提示</source>
        <translation>Note</translation>
    </message>
</context>
<context>
    <name>util</name>
    <message>
        <source>文件不完整：不是完整的可执行程序</source>
        <translation>incomplete file: not a whole program</translation>
    </message>
    <message>
        <source>不是有效的可执行程序</source>
        <translation>not a valid program</translation>
    </message>
    <message>
        <source>不是可执行程序</source>
        <translation>not a program</translation>
    </message>
    <message>
        <source>不是本机可用的程序（机器类型 %1）</source>
        <translation>not a program for this computer (machine type %1)</translation>
    </message>
    <message>
        <source>不是本机可用的程序</source>
        <translation>not a program for this computer</translation>
    </message>
    <message>
        <source>无法读取 %1：%2</source>
        <translation>cannot read %1: %2</translation>
    </message>
    <message>
        <source>文件夹不存在：%1</source>
        <translation>the folder does not exist: %1</translation>
    </message>
    <message>
        <source>目标 %1 经由链接指向程序文件夹之外（%2），已拒绝</source>
        <translation>refused: the target %1 leads through a link out of the program folder (%2)</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>cannot write %1: %2</translation>
    </message>
    <message>
        <source>无法读取证书文件 %1：%2</source>
        <translation>cannot read the certificate file %1: %2</translation>
    </message>
    <message>
        <source>证书文件 %1 中没有证书</source>
        <translation>the certificate file %1 holds no certificate</translation>
    </message>
    <message>
        <source>无效的地址</source>
        <translation>invalid address</translation>
    </message>
    <message>
        <source>不允许未加密的 http 地址</source>
        <translation>unencrypted http addresses are not allowed</translation>
    </message>
    <message>
        <source>不支持的协议 %1</source>
        <translation>unsupported protocol %1</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>传输过慢：%1 秒内只收到 %2 字节，已停止</source>
        <translation>stopped, too slow: only %2 bytes in %1 seconds</translation>
    </message>
    <message>
        <source>重定向到 %1 被拒绝：不允许从 https 降级</source>
        <translation>redirect to %1 refused: no downgrade from https</translation>
    </message>
    <message>
        <source>重定向到 %1 被拒绝：%2</source>
        <translation>redirect to %1 refused: %2</translation>
    </message>
    <message>
        <source>服务器给出的长度 %1 字节与文件应有的 %2 字节不符</source>
        <translation>the server announced %1 bytes, the file should have %2 bytes</translation>
    </message>
    <message>
        <source>应答过长</source>
        <translation>the answer is too long</translation>
    </message>
    <message>
        <source>文件比应有的 %1 字节长，已停止</source>
        <translation>stopped: the file is longer than its %1 bytes</translation>
    </message>
    <message>
        <source>数据不完整：收到 %1 字节，应为 %2 字节</source>
        <translation>incomplete data: received %1 bytes of %2</translation>
    </message>
    <message>
        <source>校验失败：SHA-256 为 %1，应为 %2</source>
        <translation>checksum mismatch: SHA-256 is %1, expected %2</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>无法保存 %1：文件夹不存在</source>
        <translation>cannot save %1: the folder does not exist</translation>
    </message>
    <message>
        <source>无法保存 %1：%2</source>
        <translation>cannot save %1: %2</translation>
    </message>
    <message>
        <source>无法启动 %1：%2</source>
        <translation>cannot start %1: %2</translation>
    </message>
    <message>
        <source>%1 运行超过 %2 秒，已终止</source>
        <translation>%1 ran longer than %2 seconds and was stopped</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>file not found</translation>
    </message>
    <message>
        <source>回收站无法接收此文件</source>
        <translation>the trash cannot take this file</translation>
    </message>
    <message>
        <source>不是普通文件</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>此文件所在的磁盘没有可用的回收站</source>
        <translation>the disk holding this file has no usable trash</translation>
    </message>
    <message>
        <source>磁盘空间不足</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>%1 不存在</source>
        <translation>%1 does not exist</translation>
    </message>
    <message>
        <source>%1 不是普通文件（文件夹、管道、设备或套接字），未读取</source>
        <translation>%1 is not a regular file (a folder, pipe, device or socket) and was not read</translation>
    </message>
    <message>
        <source>%1 过大，未读取</source>
        <translation>%1 is too large and was not read</translation>
    </message>
    <message>
        <source>文件已被改动或替换</source>
        <translation>the file was changed or replaced</translation>
    </message>
    <message>
        <source>无法从回收站移回：%1</source>
        <translation>could not move it back from the trash: %1</translation>
    </message>
    <message>
        <source>文件在移入回收站时被替换，已移回原处</source>
        <translation>the file was replaced while it was moved to the trash; it was moved back</translation>
    </message>
    <message>
        <source>文件在移入回收站时被替换，它留在回收站中：%1</source>
        <translation>the file was replaced while it was moved to the trash; it stays in the trash: %1</translation>
    </message>
</context>
<context>
    <name>watermark</name>
    <message>
        <source>颜色设置 %1 的值 &quot;%2&quot; 无法识别，已使用默认颜色 %3</source>
        <translation>the colour setting %1 has an unknown value &quot;%2&quot;; the default colour %3 is used</translation>
    </message>
    <message>
        <source>示例图片不存在：%1</source>
        <translation>the sample picture does not exist: %1</translation>
    </message>
    <message>
        <source>示例图片无法读取：%1</source>
        <translation>cannot read the sample picture: %1</translation>
    </message>
    <message>
        <source>无法写入预览图 %1：%2</source>
        <translation>cannot write the preview %1: %2</translation>
    </message>
    <message>
        <source>预览图无法读回：%1</source>
        <translation>the preview does not read back: %1</translation>
    </message>
</context>
</TS>
