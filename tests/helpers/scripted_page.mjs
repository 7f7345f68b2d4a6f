// A stand-in for the viewer page's side of the evaluation queue: it polls
// eval/pending, runs or answers each job as it is told and posts the result,
// recording every job it received.
//
//   const page = new ScriptedPage(server.url);      // runs the code like the page
//   const page = new ScriptedPage(url, { answer: (code) => ({ kind: 'pad' }) });
//   page.start(); ... await page.stop(); page.jobs -> [{ id, code }]
//
// `answer(code, job)` may return a value or a promise of one; it becomes
// {"result": value} (undefined posts {} so the server stores null). Return
// ScriptedPage.SILENT to take the job and never answer it.
import { withToken } from './test_server.mjs';

const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;

// Runs the snippet as the body of an async function, as the page does; a
// thrown error answers {error, stack}.
export async function runLikeThePage(code) {
  try {
    return await new AsyncFunction(code)();
  } catch (e) {
    return { error: String(e && e.message !== undefined ? e.message : e), stack: String(e && e.stack) };
  }
}

export class ScriptedPage {
  static SILENT = Symbol('silent');

  constructor(baseUrl, { answer = runLikeThePage, intervalMs = 100 } = {}) {
    this.baseUrl = baseUrl.replace(/\/$/, '');
    this.answer = answer;
    this.intervalMs = intervalMs;
    this.jobs = [];
    this.errors = [];
    this.running = false;
    this.loop = null;
  }

  start() {
    if (this.running) return this;
    this.running = true;
    this.loop = this.#run();
    return this;
  }

  async stop() {
    this.running = false;
    await this.loop;
  }

  // Resolves once `count` jobs have been received.
  async waitForJobs(count, timeoutMs = 10000) {
    const end = Date.now() + timeoutMs;
    while (this.jobs.length < count) {
      if (Date.now() > end) throw new Error(`scripted page saw ${this.jobs.length} of ${count} jobs`);
      await new Promise((r) => setTimeout(r, 20));
    }
    return this.jobs;
  }

  async #run() {
    while (this.running) {
      try {
        const res = await fetch(`${this.baseUrl}/eval/pending`, withToken(this.baseUrl));
        if (res.status === 200) {
          const job = await res.json();
          this.jobs.push(job);
          const value = await this.answer(job.code, job);
          if (value !== ScriptedPage.SILENT) {
            const body = value === undefined ? '{}' : JSON.stringify({ result: value });
            await fetch(`${this.baseUrl}/eval/${job.id}/result`, withToken(this.baseUrl, {
              method: 'POST', headers: { 'Content-Type': 'application/json' }, body,
            }));
          }
          continue;  // look for the next job at once
        }
        await res.arrayBuffer();
      } catch (e) {
        this.errors.push(e);
      }
      await new Promise((r) => setTimeout(r, this.intervalMs));
    }
  }
}
