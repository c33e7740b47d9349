import { afterEach, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { App } from './App';
import { installFakeTransport, rejectWith, resetTransport } from '../ipc/testing';

afterEach(() => {
  resetTransport();
});

it('shows the greeting the backend answers', async () => {
  const fake = installFakeTransport({ greet: ({ name }: { name: string }) => `Hello, ${name}!` });
  render(<App />);
  expect((await screen.findByText('Hello, Korvanta!')).dataset.testid).toBe('greet-result');
  expect(fake.calls[0]).toEqual({ cmd: 'greet', args: { name: 'Korvanta' } });
});

it('shows the rejection text when the command fails', async () => {
  installFakeTransport({ greet: rejectWith('Command greet not found') });
  render(<App />);
  expect((await screen.findByRole('alert')).textContent).toBe('Command greet not found');
});
