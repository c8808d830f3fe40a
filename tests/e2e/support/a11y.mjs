// Accessibility checks for browser tests: axe-core's rules run on the page as it is, and
// keyboard-only moves (Tab until a control has the focus) that never touch the mouse.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// axe-core's violations on the page now (its default rules: WCAG 2.0 and 2.1 A and AA, and its
// best practices), one line each: "rule (impact): first elements and what is wrong".
export async function axeViolations(page) {
  // Evaluated through the debugging protocol, so no page policy on scripts stands in the way.
  if (!(await page.evaluate(() => !!window.axe))) await page.evaluate(AXE_SOURCE);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => `${v.id} (${v.impact}): ` + v.nodes.slice(0, 3)
      .map((n) => `${n.target.join(' ')} ${(n.failureSummary || '').split('\n').slice(1, 2).join('').trim()}`)
      .join(' | '));
  });
}

// Counts the mouse's and the touch screen's presses on the page from now on: a keyboard-only
// test ends with none. (A click that Enter or Space makes on a button is no press.)
export async function countPointerPresses(page) {
  await page.addInitScript(() => {
    window.__pointerPresses = 0;
    for (const type of ['pointerdown', 'mousedown', 'touchstart'])
      document.addEventListener(type, () => { window.__pointerPresses += 1; }, true);
  });
}
export const pointerPresses = (page) => page.evaluate(() => window.__pointerPresses);

// The element with the focus: its id, or a short description when it has none.
export const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return '';
  return el.id || `${el.tagName.toLowerCase()}${el.getAttribute('data-wf-tick') ? `[data-wf-tick=${el.getAttribute('data-wf-tick')}]` : ''}`;
});

// Presses Tab (or Shift+Tab) until the element matching selector has the focus; fails after
// `max` presses. Returns the number of presses.
export async function tabTo(page, selector, { back = false, max = 80 } = {}) {
  for (let i = 1; i <= max; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    if (await page.evaluate((s) => !!document.activeElement && document.activeElement.matches(s), selector)) return i;
  }
  throw new Error(`${selector} not reached with ${max} presses of ${back ? 'Shift+Tab' : 'Tab'} (focus on ${await focused(page)})`);
}

// Whether the element with the focus shows it: an outline or a ring of shadow.
export const focusRingShown = (page) => page.evaluate(() => {
  const style = getComputedStyle(document.activeElement);
  return (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
});

// Whether the focus is inside the element matching selector.
export const focusInside = (page, selector) =>
  page.evaluate((s) => !!document.querySelector(s)?.contains(document.activeElement), selector);
