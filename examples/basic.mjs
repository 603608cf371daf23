// Loads korvane-sig and shows what it offers.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const bls = require('../index.js');

console.log('korvane-sig loaded; byte lengths:');
for (const name of [
  'SECRET_KEY_LENGTH',
  'PUBLIC_KEY_LENGTH_COMPRESSED',
  'PUBLIC_KEY_LENGTH_UNCOMPRESSED',
  'SIGNATURE_LENGTH_COMPRESSED',
  'SIGNATURE_LENGTH_UNCOMPRESSED',
]) {
  console.log(`  ${name.padEnd(32)} ${bls[name]}`);
}
