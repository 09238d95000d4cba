// The page's texts in its two languages, and the language it speaks:
// Chinese unless the browser prefers English to Chinese. page.js follows.
'use strict';

const TEXTS = {
  zh: {
    title: 'Quenlow 链接转换',
    intro: '粘贴含有 Flashget、迅雷或 QQ 旋风链接的文本，或打开一个文件。一切都在本机完成，不发送任何数据。',
    input: '文本或链接',
    file: '打开文件',
    drop: '也可以把文件拖到这里',
    cancel: '取消',
    found: (n, shown) => n === 0 ? '没有找到链接。' : shown < n ? `找到 ${n} 个链接，列出前 ${shown} 个。` : `找到 ${n} 个链接。`,
    reading: (done, total) => `正在读取：${Math.floor((100 * done) / Math.max(total, 1))}%`,
    copy: '复制',
    copied: '已复制',
    copyAll: '复制全部地址',
    saveAll: '保存全部地址',
    saveAria2: '保存为 aria2 输入文件',
    list: '任务列表',
    referer: '来源页',
    forDownloaders: '按下载工具的格式（地址的原始字节，百分号编码）',
    chain: '链接类型',
    place: (line, column) => `第 ${line} 行第 ${column} 列`,
    write: '生成链接',
    address: '地址',
    gbk: '按 GBK 编码（迅雷等程序的习惯）',
    cut: '（地址太长，只显示开头和结尾；复制得到完整地址）',
    pasted: (n) => `已粘贴 ${(n / 1048576).toFixed(1)} M 个字符的文本（不在此显示）。`,
  },
  en: {
    title: 'Quenlow link converter',
    intro: 'Paste text with Flashget, Thunder or QQDL links, or open a file. Everything happens on this device; nothing is sent anywhere.',
    input: 'Text or links',
    file: 'Open a file',
    drop: 'or drop a file here',
    cancel: 'Cancel',
    found: (n, shown) => n === 0 ? 'No links found.'
      : `${n} ${n === 1 ? 'link' : 'links'} found${shown < n ? `; the first ${shown} ${shown === 1 ? 'is' : 'are'} listed` : ''}.`,
    reading: (done, total) => `Reading: ${Math.floor((100 * done) / Math.max(total, 1))}%`,
    copy: 'Copy',
    copied: 'Copied',
    copyAll: 'Copy all addresses',
    saveAll: 'Save all addresses',
    saveAria2: 'Save for aria2',
    list: 'Task list',
    referer: 'Referer',
    forDownloaders: 'As downloaders take them (the address\'s own bytes, percent-encoded)',
    chain: 'Schemes',
    place: (line, column) => `line ${line}, column ${column}`,
    write: 'Write links',
    address: 'Address',
    gbk: 'As GBK (what Thunder and its kind expect)',
    cut: '(a long address: its start and end are shown; copying gives it whole)',
    pasted: (n) => `Pasted ${(n / 1048576).toFixed(1)} M characters of text (not shown here).`,
  },
};

// Chinese unless the browser prefers English to Chinese.
function chosenLanguage() {
  for (const language of navigator.languages || [navigator.language || 'zh']) {
    if (/^zh\b/i.test(language)) return 'zh';
    if (/^en\b/i.test(language)) return 'en';
  }
  return 'zh';
}
const language = chosenLanguage();
const T = TEXTS[language];
const chinese = language === 'zh';
document.documentElement.lang = chinese ? 'zh-CN' : 'en';
document.title = T.title;
for (const element of document.querySelectorAll('[data-text]')) element.textContent = T[element.dataset.text];
