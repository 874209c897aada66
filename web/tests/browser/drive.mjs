// Drives headless Chromium through pages step by step and reports what the browser saw, as one JSON
// object on standard output: {"steps": [...]}, one entry per step, in order.
//
//   node drive.mjs '<json>'
//     locale     the browsers' language (their Accept-Language), e.g. "en-US" or "pt-BR"
//     steps      a list; each step may name "context" (default "main"): a browser of its own, with its
//                own cookies, made on first use (a second person, or a second browser of the same one)
//       {"goto": url}                               opens url; reports the page
//       {"fill": {"name": value, ...}}              fills the inputs of those names
//       {"click": selector}                         clicks, waits for the page it leads to; reports it
//       {"press": key}                              presses a key (e.g. "Tab", "Enter") on the focused element
//       {"screenshot": path, "width": 390}          a full-page screenshot (width: the viewport's, 900 by default)
//       {"describe": true}                          reports the page as it is
//       {"cookies": true}                           reports the context's cookies (names, paths, flags; no values)
//       {"headers": {...}}                          sets extra request headers for the context's next requests
//       {"pause": name}                             writes "kelBax-pause: name" and a line end to standard
//                                                   error, then waits for one line on standard input: the
//                                                   test acts on the server's side meanwhile
//     A page report: status, url, title, language, text, inputs ({name, type, value, label}), buttons
//     ({value, text}), links ({id, href, text}), focused (the focused element's name or id), headers.
//
// Environment: KELBAX_CHROMIUM, the browser (default /usr/bin/chromium).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const job = JSON.parse(process.argv[2]);
const profiles = [];
const contexts = new Map();

async function contextNamed(name) {
  if (contexts.has(name)) return contexts.get(name);
  const profile = mkdtempSync(join(tmpdir(), 'kelBax-chromium-'));
  profiles.push(profile);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.KELBAX_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    locale: job.locale || 'en-US',
    viewport: { width: 900, height: 700 },
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--disable-gpu', '--disable-quic', '--no-proxy-server'],
  });
  const page = context.pages()[0] ?? await context.newPage();
  const entry = { context, page };
  contexts.set(name, entry);
  return entry;
}

async function describe(page, response) {
  const seen = await page.evaluate(() => {
    const labelOf = (input) => {
      if (input.labels && input.labels.length) return input.labels[0].innerText;
      return input.getAttribute('aria-label') || '';
    };
    const focused = document.activeElement;
    return {
      url: location.href,
      title: document.title,
      language: document.documentElement.lang,
      text: document.body ? document.body.innerText : '',
      inputs: [...document.querySelectorAll('input, select, textarea')].map((f) => ({
        name: f.name, type: f.type, value: f.value, label: labelOf(f) })),
      buttons: [...document.querySelectorAll('button')].map((b) => ({ value: b.value, text: b.innerText })),
      links: [...document.querySelectorAll('a')].map((a) => ({ id: a.id, href: a.href, text: a.innerText })),
      focused: focused ? (focused.name || focused.id || focused.tagName) : '',
    };
  });
  seen.status = response ? response.status() : 0;
  seen.headers = response ? response.headers() : {};
  return seen;
}

const results = [];
let lines = null;
let input = null;
async function pause(name) {
  if (input === null) {
    lines = createInterface({ input: process.stdin });
    input = lines[Symbol.asyncIterator]();
  }
  process.stderr.write(`kelBax-pause: ${name}\n`);
  await input.next();
}

try {
  for (const step of job.steps) {
    const { context, page } = await contextNamed(step.context || 'main');
    if (step.goto !== undefined) {
      const response = await page.goto(step.goto, { waitUntil: 'load' });
      results.push(await describe(page, response));
    } else if (step.fill !== undefined) {
      for (const [name, value] of Object.entries(step.fill)) await page.fill(`[name="${name}"]`, value);
      results.push({ filled: Object.keys(step.fill) });
    } else if (step.click !== undefined) {
      const [response] = await Promise.all([
        page.waitForNavigation({ waitUntil: 'load' }),
        page.click(step.click),
      ]);
      results.push(await describe(page, response));
    } else if (step.press !== undefined) {
      await page.keyboard.press(step.press);
      results.push(await describe(page, null));
    } else if (step.screenshot !== undefined) {
      await page.setViewportSize({ width: step.width || 900, height: 700 });
      await page.screenshot({ path: step.screenshot, fullPage: true });
      await page.setViewportSize({ width: 900, height: 700 });
      results.push({ screenshot: step.screenshot });
    } else if (step.describe !== undefined) {
      results.push(await describe(page, null));
    } else if (step.cookies !== undefined) {
      results.push({ cookies: (await context.cookies()).map((c) => ({
        name: c.name, path: c.path, httpOnly: c.httpOnly, secure: c.secure, sameSite: c.sameSite })) });
    } else if (step.headers !== undefined) {
      await context.setExtraHTTPHeaders(step.headers);
      results.push({ headers: step.headers });
    } else if (step.pause !== undefined) {
      await pause(step.pause);
      results.push({ paused: step.pause });
    } else {
      throw new Error(`unknown step ${JSON.stringify(step)}`);
    }
  }
  process.stdout.write(JSON.stringify({ steps: results }) + '\n');
} finally {
  if (lines !== null) lines.close();
  for (const { context } of contexts.values()) await context.close();
  for (const profile of profiles) rmSync(profile, { recursive: true, force: true });
}
