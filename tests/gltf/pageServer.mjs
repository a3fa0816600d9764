// The loopback server through which a page in headless Chromium gets its
// files and sends back what it found.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

// A POST is read whole and handed to onPost(pathname, body); any other
// request is answered with contentOf(pathname), { body, type } or null for
// a 404.
export function pageServer(onPost, contentOf) {
  return http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    if (req.method === 'POST') {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        res.end();
        onPost(url.pathname, Buffer.concat(chunks).toString());
      });
      return;
    }
    const found = contentOf(url.pathname);
    if (!found) {
      res.statusCode = 404;
      res.end();
      return;
    }
    if (found.type) res.setHeader('Content-Type', found.type);
    res.end(found.body);
  });
}

// A file below the folder of an installed package, or null: the rest of
// the address cannot lead out of that folder.
export function packageFile(folder, rest) {
  const file = path.join(folder, path.normalize(`/${rest}`));
  if (!file.startsWith(folder + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return null;
  return file;
}
