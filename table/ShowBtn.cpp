/*
 * Polls the turn manager's seat list on every update, so the label needs no event.
 */
#include "table/ShowBtn.h"

#include "table/CardTurnManager.h"

namespace table {

void ShowBtn::Update() {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (manager && _showText)
    _showText->text = manager->playerControllers.size() > 2 ? "Side Show" : "Show";
}

}  // namespace table
