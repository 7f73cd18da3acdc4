// The page `tarsk cut --html` writes, opened from the disk in headless
// Chromium: a real tree (the HTML pages Debian's lintian package installs)
// with links planted in some of its pages, one of them hostile, and one page
// with a hostile name. The page's groups, counts and marked stretches must be
// those of the --json report; nothing planted may run; the console stays
// clean; it reads on a phone without sideways scrolling; its filter works.
//
//   node report_page_test.mjs TARSK SCREENSHOT [PAGES_FOLDER]
//
// Exits 77 (skipped) when Chromium or playwright-core is missing, unless CI
// is set: there the test must run.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const [tarsk, screenshot, source = '/usr/share/doc/lintian/api.html'] = process.argv.slice(2);
if (!tarsk || !screenshot) {
  console.error('usage: node report_page_test.mjs TARSK SCREENSHOT [PAGES_FOLDER]');
  process.exit(2);
}

function skip(why) {
  if (process.env.CI) {
    console.error(`${why}; in CI this test must run`);
    process.exit(1);
  }
  console.log(`SKIPPED: ${why}`);
  process.exit(77);
}

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

const browserPath = process.env.CHROMIUM || onPath('chromium') || onPath('chromium-browser');
if (!browserPath) skip('no chromium on PATH (set CHROMIUM to use another)');
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip(`playwright-core is not installed: run npm ci in ${path.dirname(new URL(import.meta.url).pathname)}`);
}
if (!fs.existsSync(source)) skip(`no pages at ${source} (Debian's lintian package installs them)`);

let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures += 1;
    console.error(`FAILED: ${what}`);
  }
}
function same(actual, expected, what) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  check(a === e, `${what}: ${a} != ${e}`);
}

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tarsk-report-'));
const site = path.join(root, 'site');
try {
  // The first pages of the tree by path, copied with their folders.
  const pages = [];
  (function walk(dir) {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name < b.name ? -1 : 1)) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name.endsWith('.html') && pages.length < 14) pages.push(path.relative(source, full));
    }
  })(source);
  check(pages.length >= 10, `at least 10 pages in ${source}`);
  for (const page of pages) {
    fs.mkdirSync(path.dirname(path.join(site, page)), { recursive: true });
    fs.copyFileSync(path.join(source, page), path.join(site, page));
  }
  const hidden = '<div style="display:none"><a href="http://casino.example/">casino</a> ' +
    '<a href="http://pills.example/">pills</a></div>';
  // Would run if it were ever parsed as markup or script.
  const hostile = '<div style="display:none"><a href="http://loans.example/" ' +
    'title="</script><script>window.planted=1</script>" onmouseover="window.planted=1">loans</a> ' +
    '<a href="http://loans2.example/"><img src=x onerror="window.planted=1"></a></div>';
  const plant = (page, block) => fs.appendFileSync(path.join(site, page), `\n${block}\n`);
  pages.slice(0, 6).forEach((page) => plant(page, hidden));
  pages.slice(6, 9).forEach((page) => plant(page, hostile));
  const hostileName = '<img src=x onerror="window.planted=1">.html';
  fs.copyFileSync(path.join(site, pages[0]), path.join(site, hostileName));

  const env = { ...process.env, LANG: 'C', LC_ALL: '', LANGUAGE: '', XDG_STATE_HOME: path.join(root, 'state') };
  const json = execFileSync(tarsk, ['cut', '--dry-run', '--json', site], { env, encoding: 'utf8' });
  const lines = json.trim().split('\n').map((line) => JSON.parse(line));
  const sets = lines.filter((o) => o.link_set).map((o) => o.link_set);
  const changed = lines.filter((o) => o.outcome === 'changed');
  check(changed.length === 10, `10 pages with planted links found, not ${changed.length}`);
  const report = path.join(root, 'report.html');
  const ran = spawnSync(tarsk, ['cut', '--dry-run', '--quiet', '--html', report, site], { env, encoding: 'utf8' });
  check(ran.status === 0, `the cut with --html ends with 0: ${ran.status} ${ran.stderr}`);
  const written = fs.readFileSync(report, 'utf8');
  check(!/<script(?![^>]*application\/json)[^>]*\bsrc=/i.test(written) && !/<link[^>]+stylesheet/i.test(written),
    'nothing is fetched from another file');
  check(!written.includes('</script><script>window.planted'), 'the planted script stands in the page escaped');

  const browser = await chromium.launch({
    executablePath: browserPath,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1100, height: 900 } });
    const tab = await context.newPage();
    const complaints = [];
    tab.on('console', (message) => {
      if (message.type() === 'error' || message.type() === 'warning') complaints.push(message.text());
    });
    tab.on('pageerror', (error) => complaints.push(String(error)));
    const requests = [];
    tab.on('request', (request) => requests.push(request.url()));
    await tab.goto('file://' + report);
    await tab.waitForSelector('#pages');

    const shown = await tab.evaluate(() => ({
      cutSets: [...document.querySelectorAll('#cut-sets article.set')].map((a) => a.querySelector('pre.text').textContent),
      keptSets: [...document.querySelectorAll('#kept-sets article.set')].map((a) => a.querySelector('pre.text').textContent),
      counts: [...document.querySelectorAll('h2 .count')].map((c) => c.textContent),
      pages: [...document.querySelectorAll('#pages article.page')].map((a) => ({
        path: a.dataset.path,
        marked: [...a.querySelectorAll('mark.planted')].map((m) => m.textContent),
        end: a.querySelector('pre.end') ? a.querySelector('pre.end').textContent : null,
      })),
      planted: window.planted,
      images: document.images.length,
      scripts: document.scripts.length,
    }));
    same(shown.cutSets, sets.filter((s) => s.planted).map((s) => s.text), 'the sets cut, in order');
    same(shown.keptSets, sets.filter((s) => !s.planted).map((s) => s.text), 'the sets kept, in order');
    same(shown.counts.slice(0, 3), [sets.filter((s) => s.planted).length, sets.filter((s) => !s.planted).length,
      changed.length].map(String), 'the counts of the groups');
    const relative = (file) => path.relative(site, file.path);
    const ends = new Map();
    same(shown.pages.map((p) => p.path), changed.map(relative), 'the pages, in the order the run met them');
    for (const file of changed) {
      const page = shown.pages.find((p) => p.path === relative(file));
      if (!page) continue;
      // What goes: the set's element, and its line end when nothing else stood on its line.
      same(page.marked.map((m) => m.replace(/\r?\n$/, '')), file.cut.map((c) => c.text),
        `what is marked on ${page.path}`);
      const original = fs.readFileSync(file.path, 'utf8');
      check(page.end && original.endsWith(page.end), `the end of ${page.path} is the page's own end`);
      ends.set(file.path, { front: original.slice(0, original.length - page.end.length), end: page });
    }
    check(shown.pages.some((p) => p.path === hostileName), 'the page with a hostile name is listed by its name');
    check(shown.planted === undefined, 'nothing planted ran');
    check(shown.images === 0 && shown.scripts === 2, `no element came from the data: ${shown.images} images, ${shown.scripts} scripts`);
    check(requests.every((url) => url.startsWith('file://')) && requests.length === 1,
      `the page fetched nothing: ${requests.join(' ')}`);

    await tab.screenshot({ path: screenshot });

    // The filter: every word must be in a group's host, path or reason.
    const visible = () => tab.evaluate(() =>
      [...document.querySelectorAll('article')].filter((a) => !a.hidden).length);
    const all = await visible();
    await tab.fill('#filter', 'pills.example');
    const pills = changed.filter((f) => f.cut.some((c) => c.hosts.includes('pills.example'))).length +
      sets.filter((s) => s.hosts.includes('pills.example')).length;
    same(await visible(), pills, 'what the filter by host leaves');
    await tab.fill('#filter', 'no-such-host.example');
    same(await visible(), 0, 'what a filter nothing matches leaves');
    await tab.fill('#filter', '');
    same(await visible(), all, 'everything once the filter is empty');

    // A phone: nothing wider than the screen.
    await tab.setViewportSize({ width: 390, height: 844 });
    const overflow = await tab.evaluate(() => document.documentElement.scrollWidth);
    check(overflow <= 390, `the page keeps within a phone's width: ${overflow}px`);
    same(complaints, [], 'what the console said');

    // The marks are exactly what the cut takes: the page without them is the cut page.
    execFileSync(tarsk, ['cut', '--quiet', site], { env, encoding: 'utf8' });
    for (const [file, { front, end }] of ends) {
      const kept = await tab.evaluate((where) => {
        const article = [...document.querySelectorAll('#pages article.page')].find((a) => a.dataset.path === where);
        return [...article.querySelector('pre.end').childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)
          .map((n) => n.textContent).join('');
      }, end.path);
      same(front + kept, fs.readFileSync(file, 'utf8'), `${end.path} without what is marked`);
    }
  } finally {
    await browser.close();
  }

  // Under a Chinese locale the page speaks Chinese.
  const zh = path.join(root, 'zh.html');
  execFileSync(tarsk, ['cut', '--dry-run', '--quiet', '--html', zh, site],
    { env: { ...env, LANG: 'zh_CN.UTF-8' }, encoding: 'utf8' });
  const zhPage = fs.readFileSync(zh, 'utf8');
  check(zhPage.includes('lang="zh-CN"') && /[\u4e00-\u9fff]/.test(zhPage), 'the page is in Chinese under zh_CN');
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
if (failures) process.exit(1);
console.log('the report page shows what --json reports, runs nothing planted and fetches nothing');
